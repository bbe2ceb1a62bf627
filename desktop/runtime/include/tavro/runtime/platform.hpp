#pragma once

// Operations of the operating system that the runtime and the program use
// outside any application. Each back-end (the GTK one, the Win32 one and the
// recording fake of the tests) supplies them at link time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/context.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime::platform {

// The back-end of a new application.
std::unique_ptr<Backend> make_backend(const AppContext& context);

// The user's preferred UI languages as language tags ("de-DE"), most preferred first.
std::vector<std::string> preferred_ui_languages();

// The user's Downloads folder; fails when it is not defined or does not exist.
Result<std::filesystem::path> downloads_dir();

// The default window icon, loaded from the program's own resources.
std::optional<IconImage> load_default_window_icon();

// The arguments the process was started with, the program's own path first.
std::vector<std::string> process_arguments();

// Ends the process and starts the program anew with the same arguments.
[[noreturn]] void restart_process();

// The user's temporary folder, an absolute path; fails when the system names none.
Result<std::filesystem::path> temp_dir();

// Starts an installer with its parameters (a Windows program; fails where
// the build target starts no installers).
Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters);

// Operating system, architecture and installer kind of this build, and
// whether this platform can start an installer of any kind at all.
struct BuildTarget {
    std::string_view os;
    std::string_view arch;
    std::optional<std::string_view> installer_kind;
    bool starts_installers;
};
BuildTarget build_target();

}  // namespace tavro::runtime::platform
