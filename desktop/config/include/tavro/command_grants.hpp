#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/build_settings.hpp"
#include "tavro/runtime/access/command_grant.hpp"
#include "tavro/runtime/access/permission_manifest.hpp"

namespace tavro {

// The window in which every grant may be used.
inline constexpr char granted_window[] = "main";
// The key of the opener's command scope in scopes_by_id.
inline constexpr std::uint64_t open_url_scope_id = 1;

// "https://" + host + "/*" and "https://*." + host + "/*".
std::string service_origin_pattern(std::string_view host = settings::service_host);
std::string subdomain_origin_pattern(std::string_view host = settings::service_host);

// The allow values of the opener's command scope.
std::vector<nlohmann::json> open_url_scope_values(std::string_view host = settings::service_host);

// The grant half of the access-control tables, resolved from the permission
// sets that the program grants, for the service's host. A start-up error
// when a pattern does not compile or a granted permission does not exist.
runtime::Result<runtime::access::CommandGrants> build_command_grants();
runtime::Result<runtime::access::CommandGrants> build_command_grants(const runtime::access::ManifestMap& manifests,
                                                                     std::string_view host = settings::service_host);

}  // namespace tavro
