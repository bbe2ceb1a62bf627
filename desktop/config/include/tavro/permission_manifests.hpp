#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/access/permission_manifest.hpp"

namespace tavro {

// The external opener's entry that carries only scope values: the addresses
// that it may open, whatever grant admitted the call.
inline constexpr std::string_view opener_default_urls_identifier = "allow-default-urls";
std::vector<nlohmann::json> opener_default_urls();

// The permission manifests of the runtime and its four plug-ins, by key.
runtime::access::ManifestMap build_permission_manifests();

}  // namespace tavro
