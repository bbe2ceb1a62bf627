#pragma once

// The command lines that start a Windows installer for an update.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavro/runtime/updater/installer_kind.hpp"

namespace tavro::runtime::updater {

enum class InstallMode {
    basic_ui,
    quiet,
    passive,
};

// One argument of the running program for an NSIS installer's command line.
std::string quote_nsis_argument(std::string_view argument);

// One argument of the running program inside the MSI property LAUNCHAPPARGS.
std::string escape_msi_argument(std::string_view argument);

std::string nsis_parameters(InstallMode mode, std::span<const std::string> arguments,
                            std::span<const std::string> extra_arguments);

std::string msi_parameters(InstallMode mode, const std::filesystem::path& package,
                           std::span<const std::string> arguments, std::span<const std::string> extra_arguments);

// "<system root>\System32\msiexec.exe", or "msiexec.exe" without a system root
// (UTF-8, as the parameters are).
std::filesystem::path msiexec_path(std::optional<std::string_view> system_root);

struct InstallerCommand {
    std::filesystem::path file;
    std::string parameters;
};

// What to start for an installer of that kind (nsis or msi).
InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer, InstallMode mode,
                                   std::span<const std::string> arguments, std::span<const std::string> extra_arguments,
                                   std::optional<std::string_view> system_root);

}  // namespace tavro::runtime::updater
