#pragma once

// Where a downloaded installer is written before it starts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "tavro/runtime/error.hpp"
#include "tavro/runtime/updater/installer_kind.hpp"

namespace tavro::runtime::updater {

// A new folder "<name>-<version>-updater-" + six random letters and digits under root.
std::expected<std::filesystem::path, Error> create_update_folder(const std::filesystem::path& root,
                                                                 std::string_view app_name, std::string_view version);

// "<name>-<version>-installer.exe" or ".msi".
std::string installer_file_name(std::string_view app_name, std::string_view version, InstallerKind kind);

struct PreparedInstaller {
    InstallerKind kind = InstallerKind::invalid;  // nsis or msi
    std::filesystem::path file;
    std::filesystem::path folder;  // the update folder that holds it
};

// Writes the installer (or extracts the archive that holds it) into a new
// update folder under root. Nothing is written for a file of no known kind;
// a folder whose preparation failed is removed again.
std::expected<PreparedInstaller, Error> prepare_installer(std::span<const std::uint8_t> bytes,
                                                          const std::filesystem::path& root, std::string_view app_name,
                                                          std::string_view version);

}  // namespace tavro::runtime::updater
