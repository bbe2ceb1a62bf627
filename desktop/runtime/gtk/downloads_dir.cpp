#include "downloads_dir.hpp"

#include <glib.h>

#include <system_error>

namespace tavro::runtime::gtk {

// The XDG user folder DOWNLOAD, read anew from user-dirs.dirs each call. GLib
// gives no fallback for it, so a user without that entry has no Downloads
// folder; neither has one whose entry names a folder that does not exist.
Result<std::filesystem::path> downloads_dir() {
    g_reload_user_special_dirs_cache();
    const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder == nullptr) return std::unexpected(Error{ErrorCode::not_found, "no Downloads folder is defined"});
    std::filesystem::path path(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        return std::unexpected(
            Error{ErrorCode::not_found, "the Downloads folder " + path.string() + " does not exist"});
    }
    return path;
}

}  // namespace tavro::runtime::gtk
