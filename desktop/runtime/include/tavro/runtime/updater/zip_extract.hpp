#pragma once

// Extraction of installer archives. Only plain files and folders are
// written, each inside the extraction folder: links of any kind, special
// files, and names that are absolute, climb out with "..", or name the
// folder itself (".") refuse the whole archive before anything is written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "tavro/runtime/error.hpp"
#include "tavro/runtime/updater/installer_files.hpp"

namespace tavro::runtime::updater {

// The place of an entry inside the extraction folder, as a path relative to
// it made of the entry name's components ("/" and "\" both separate, "."
// components drop out); none when the name is absolute, has a drive or a
// stream (":"), has a ".." component, or names the folder itself.
std::optional<std::filesystem::path> contained_entry_path(std::string_view utf8_name);

// Extracts a ZIP archive, from memory or from a file, into an existing folder.
Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);
Result<void> extract_zip_file(const std::filesystem::path& archive, const std::filesystem::path& folder);

// The first regular file of the folder itself, in listing order, whose
// extension is exactly "exe" or "msi".
Result<PreparedInstaller> find_extracted_installer(const std::filesystem::path& folder);

}  // namespace tavro::runtime::updater
