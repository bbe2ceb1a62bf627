#pragma once

// Extraction of installer archives.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "tavro/runtime/error.hpp"
#include "tavro/runtime/updater/installer_files.hpp"

namespace tavro::runtime::updater {

// A relative entry name that stays inside the folder it is extracted to: not
// absolute, no drive, no ".." component ("/" and "\" both separate).
bool is_contained_entry_path(std::string_view name);

// Extracts a ZIP archive into an existing folder. The whole archive is
// refused, before anything is written, when one of its entries would land
// outside the folder: an absolute or climbing name, or a link whose target does.
std::expected<void, Error> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

// The first file of the folder, in listing order, whose extension is exactly "exe" or "msi".
std::expected<PreparedInstaller, Error> find_extracted_installer(const std::filesystem::path& folder);

}  // namespace tavro::runtime::updater
