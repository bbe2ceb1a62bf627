#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/access/permission_manifest.hpp"
#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace tavro {

// The commands that the four plug-ins publish, in the byte order of their
// manifest keys, which are the plug-ins' names.
inline constexpr std::array<runtime::commands::Family, 4> plugin_families = {
    runtime::dialog::page_commands,
    runtime::notification::page_commands,
    runtime::opener::page_commands,
    runtime::updater::page_commands,
};
static_assert(runtime::commands::count(plugin_families) == 27);

// The external opener's entry that carries only scope values: the addresses
// that it may open, whatever grant admitted the call.
inline constexpr std::string_view opener_default_urls_identifier = "allow-default-urls";
std::vector<nlohmann::json> opener_default_urls();

// The permission manifests of the runtime and its four plug-ins, by key.
runtime::access::ManifestMap build_permission_manifests();

}  // namespace tavro
