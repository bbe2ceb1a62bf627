#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavro::runtime::updater {

enum class InstallerKind {
    invalid,  // not a file the updater can install
    archive,  // a ZIP archive holding the installer
    nsis,     // an NSIS installer (a Windows executable)
    msi,      // a Windows Installer package
};

// Judged by the file's first bytes.
InstallerKind detect_installer_kind(std::span<const std::uint8_t> bytes);

// "exe" for an NSIS installer, "msi" for a package; empty otherwise.
std::string_view installer_extension(InstallerKind kind);

}  // namespace tavro::runtime::updater
