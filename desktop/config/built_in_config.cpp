/*
 * Fills the runtime's built-in configuration and package record from the build settings. The
 * updater plug-in gets its settings as a JSON object holding one endpoint and the update public
 * key. The package version is parsed as a semantic version, so a version setting that does not
 * parse becomes a start-up error instead of producing a record.
 */
#include "tavro/built_in_config.hpp"

#include <string>

#include "tavro/build_settings.hpp"

namespace tavro {

// The address is HTTPS on the service host, with a fixed manifest path.
std::string update_endpoint() { return std::string("https://") + settings::service_host + "/desktop/latest.json"; }

runtime::BuiltInConfig built_in_config() {
    runtime::BuiltInConfig config;
    config.product_name = settings::product_name;
    config.version = settings::version;
    config.app_identifier = settings::app_identifier;
    config.frontend_dir = "../src";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.windows = {};
    config.global_page_bridge = true;
    config.content_security_policy = std::nullopt;

    nlohmann::json updater = nlohmann::json::object();
    // The endpoints value is an array even though it holds a single address.
    updater["endpoints"] = nlohmann::json::array({update_endpoint()});
    updater["pubkey"] = settings::update_public_key;
    // The updater's settings are stored under the key "updater" in the plug-in settings map.
    config.plugin_settings.emplace("updater", std::move(updater));
    return config;
}

runtime::Result<runtime::PackageMeta> package_meta() {
    const std::string version_text = settings::version;
    auto version = runtime::semver::Version::parse(version_text);
    // The error message carries the raw version text and the parser's own message.
    if (!version) {
        return std::unexpected(
            runtime::Error{runtime::ErrorCode::startup,
                           "the package version " + version_text + " does not parse: " + version.error().message});
    }
    return runtime::PackageMeta{
        .name = settings::product_name,
        .version = std::move(*version),
        .authors = settings::product_name,
        .description = "Tavro desktop app",
        .package_name = "tavro-desktop",
    };
}

}  // namespace tavro
