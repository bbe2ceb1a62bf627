/*
 * Turns the updater plug-in's JSON settings into a PluginSettings value. A null value gives
 * default settings, and any other non-object is rejected. Each entry of the optional "endpoints"
 * list must be a string that parse_url accepts with the scheme https. The first bad entry stops
 * the read with its own error. A "pubkey" string is then required.
 */
#include "tavro/runtime/updater/plugin_settings.hpp"

#include "tavro/runtime/updater/endpoint_url.hpp"

namespace tavro::runtime::updater {
namespace {

Error config_error(std::string message) { return Error{ErrorCode::config, std::move(message)}; }

Result<std::string> read_endpoint(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(config_error("an updater endpoint is not a string"));
    auto url = parse_url(value.get<std::string>());
    if (!url) return std::unexpected(url.error());
    if (url->scheme != "https") {
        return std::unexpected(
            Error{ErrorCode::insecure_transport_protocol, "the updater endpoint " + url->text + " must use https"});
    }
    // The stored text is the parsed URL's text, not the raw JSON string.
    return std::move(url->text);
}

}  // namespace

Result<PluginSettings> read_plugin_settings(const nlohmann::json& settings) {
    PluginSettings result;
    // Null settings return before the pubkey check, so they give no endpoints and no pubkey.
    if (settings.is_null()) return result;
    if (!settings.is_object()) return std::unexpected(config_error("the updater settings are not an object"));

    // A missing or null "endpoints" leaves the list empty. EndpointUpdaterService rejects that
    // only when an updater is made.
    if (const auto endpoints = settings.find("endpoints"); endpoints != settings.end() && !endpoints->is_null()) {
        if (!endpoints->is_array()) return std::unexpected(config_error("\"endpoints\" is not a list"));
        for (const auto& value : *endpoints) {
            auto endpoint = read_endpoint(value);
            if (!endpoint) return std::unexpected(endpoint.error());
            result.endpoints.push_back(std::move(*endpoint));
        }
    }
    const auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string()) {
        return std::unexpected(config_error("\"pubkey\" is missing or not a string"));
    }
    result.pubkey = pubkey->get<std::string>();
    return result;
}

}  // namespace tavro::runtime::updater
