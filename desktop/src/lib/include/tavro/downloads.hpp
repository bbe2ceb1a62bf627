#pragma once

// The download handler of the main window and the page calls that report
// each download to the page's toast.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/runtime/window.hpp"

namespace tavro {

// The name used wherever a path has no plain file name.
inline constexpr char fallback_download_name[] = "download";

// The longest file name the file systems take, in bytes of UTF-8 (NAME_MAX;
// Windows takes 255 UTF-16 units, which 255 bytes of UTF-8 never exceed).
// Longer names are shortened to it.
inline constexpr std::size_t max_file_name_bytes = 255;

// Puts every download of the window into the Downloads folder under a free
// name, which it reserves at once with an empty file, and tells the page when
// it starts and ends; the file of a download that fails is removed again. For
// a request, false makes the runtime cancel the download; a finished event is
// always answered true.
bool handle_download(runtime::Webview webview, runtime::DownloadEvent& event);

// Calls start, done or fail of the page's __tavroDownload with the name and
// the path (or null). A failed evaluation is dropped.
void notify_page_download(const runtime::Webview& webview, std::string_view function, std::string_view name,
                          std::optional<std::filesystem::path> path);

// A file name split at its last dot: the extension keeps the dot.
struct FileNameParts {
    std::string stem;
    std::string extension;

    friend bool operator==(const FileNameParts&, const FileNameParts&) = default;
};
FileNameParts split_file_name(std::string_view name);

// A name that names one entry of a folder: not empty, not "." or "..", and
// without a path separator.
bool is_plain_file_name(std::string_view name);

// The file name of a path as text, or fallback_download_name when the path
// has no plain file name.
std::string file_name_text(const std::filesystem::path& path);

// A path as UTF-8 text, every invalid part replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// UTF-8 text as it is, every invalid part replaced by U+FFFD.
std::string valid_text(std::string_view bytes);

}  // namespace tavro
