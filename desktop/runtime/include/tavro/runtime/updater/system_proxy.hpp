#pragma once

// The proxy that the system's settings choose for a request of the updater.
// On Windows that is the user's Internet settings (a named proxy, automatic
// detection or a configuration script); elsewhere libcurl follows the proxy
// variables of the environment, which is how those systems set it.

#include <optional>
#include <string>

namespace tavro::runtime::updater {

// The proxy for a request to the address, as libcurl takes it: "" for a
// direct connection, "http://host:port" for a proxy; nothing when the choice
// is left to libcurl.
std::optional<std::string> system_proxy_for(const std::string& url);

}  // namespace tavro::runtime::updater
