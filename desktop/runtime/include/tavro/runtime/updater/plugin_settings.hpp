#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

// The plug-in's entry of the configuration record's plug-in settings.
struct PluginSettings {
    std::vector<std::string> endpoints;  // parsed addresses, all https
    std::string pubkey;                  // base64 of a minisign public-key file
};

// Reads {"endpoints": [...], "pubkey": "..."}; no entry at all (null) means
// no endpoints. An endpoint that is no address or not https is refused.
Result<PluginSettings> read_plugin_settings(const nlohmann::json& settings);

}  // namespace tavro::runtime::updater
