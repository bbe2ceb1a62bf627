#pragma once

// The operations of Windows under the Windows back-end, each as the back-end's
// member of the same name offers it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/context.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime::win32 {

std::vector<std::string> preferred_ui_languages();
Result<std::filesystem::path> downloads_dir();
std::optional<IconImage> load_default_window_icon();
std::vector<std::string> process_arguments();
[[noreturn]] void restart_process();
Result<std::filesystem::path> temp_dir();
Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters);
BuildTarget build_target();

}  // namespace tavro::runtime::win32
