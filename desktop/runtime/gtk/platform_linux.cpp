// The operations of the operating system under the Linux back-end.

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "downloads_dir.hpp"
#include "gtk_backend.hpp"
#include "tavro/runtime/gtk/backend.hpp"
#include "ui_languages.hpp"

namespace tavro::runtime::gtk {

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

std::vector<std::string> GtkBackend::preferred_ui_languages() const { return gtk::preferred_ui_languages(); }

Result<std::filesystem::path> GtkBackend::downloads_dir() const { return gtk::downloads_dir(); }

// Linux programs carry no icon resources: the window takes the embedded logo.
std::optional<IconImage> GtkBackend::load_default_window_icon() const { return std::nullopt; }

// /proc/self/cmdline ends each argument with a NUL byte, so the text is split at each NUL: app,
// NUL, --x, NUL gives "app" and "--x". If the file cannot be read, the list is empty.
std::vector<std::string> GtkBackend::process_arguments() const {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            // std::exchange hands over the piece and leaves current empty for the next one, so two
            // NULs in a row give an empty argument.
            arguments.push_back(std::exchange(current, {}));
        } else {
            current.push_back(c);
        }
    }
    // A last argument with no NUL after it is kept too.
    if (!current.empty()) arguments.push_back(current);
    return arguments;
}

void GtkBackend::restart_process() const {
    // The pointers in argv point into arguments, so that vector must outlive execv, and the list
    // ends with the null pointer that execv requires.
    auto arguments = process_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Output still buffered by stdio would be lost when execv replaces the process image.
    std::fflush(nullptr);
    // /proc/self/exe names this running executable, so the same program starts again with the same
    // arguments; execv returns only on failure.
    execv("/proc/self/exe", argv.data());
    std::_Exit(1);  // the program could not be started anew
}

Result<std::filesystem::path> GtkBackend::temp_dir() const { return std::filesystem::path(g_get_tmp_dir()); }

Result<void> GtkBackend::start_installer(const std::filesystem::path& file, const std::string&) const {
    return std::unexpected(Error{ErrorCode::unsupported, "cannot start " + file.filename().string() +
                                                             ": update installers are Windows programs"});
}

// Update installers are Windows programs: none can be started here.
BuildTarget GtkBackend::build_target() const {
#if defined(__x86_64__)
    return {"linux", "x86_64", std::nullopt, false};
#elif defined(__aarch64__)
    return {"linux", "aarch64", std::nullopt, false};
#else
    return {"linux", "unknown", std::nullopt, false};
#endif
}

}  // namespace tavro::runtime::gtk
