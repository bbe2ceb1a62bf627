// Systems whose proxy settings are the environment's proxy variables, which
// libcurl reads itself.

#include "tavro/runtime/updater/system_proxy.hpp"

namespace tavro::runtime::updater {

std::optional<std::string> system_proxy_for(const std::string&) { return std::nullopt; }

}  // namespace tavro::runtime::updater
