#pragma once

// The updater that speaks to the update endpoints over HTTPS.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/error.hpp"
#include "tavro/runtime/semver.hpp"
#include "tavro/runtime/updater/http_client.hpp"
#include "tavro/runtime/updater/installer_command.hpp"
#include "tavro/runtime/updater/installer_files.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace tavro::runtime::updater {

// Names the update client in every request.
inline constexpr char user_agent[] = "tavro-updater/1.0";

struct EngineConfig {
    std::vector<std::string> endpoints;  // https addresses, possibly with placeholders
    std::string pubkey;                  // base64 of a minisign public-key file
    semver::Version current_version;
    std::string app_name;
    BuildTarget target;
    std::vector<Header> headers;  // sent with every request
    ClientOptions client;
    // The check: its manifest's length and the time it may take in all.
    std::uint64_t max_manifest_size = 256 * 1024;
    std::chrono::seconds check_time_limit{60};
    // The installer download: its length, and the rate below which it is given up.
    std::uint64_t max_installer_size = updater::max_installer_size;
    MinimumRate download_minimum_rate{1024, std::chrono::seconds(60)};
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_arguments;  // passed to the installer after the program's own
};

// The operating-system operations of the installation step; those left empty
// are the application's platform's (the system root: the SYSTEMROOT variable).
struct InstallSystem {
    std::function<Result<std::filesystem::path>()> temp_dir;
    std::function<std::vector<std::string>()> process_arguments;
    std::function<std::optional<std::string>()> system_root;
    std::function<Result<void>(const std::filesystem::path&, const std::string&)> start_installer;
};

// The settings of an updater that the plug-in builds: its endpoints and key,
// the package's version and name, the build's target, every other setting at
// its default.
EngineConfig plugin_engine_config(const std::vector<std::string>& endpoints, const std::string& pubkey,
                                  const PackageMeta& package, const BuildTarget& target);

// The engine of one updater. The application is needed for its clean-up
// before the process ends for the installer.
std::shared_ptr<UpdaterEngine> make_http_engine(AppHandle app, EngineConfig config, InstallSystem system = {});

}  // namespace tavro::runtime::updater
