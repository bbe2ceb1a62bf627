/*
 * Builds the grant half of the access-control tables. Each permission named in the two fixed sets
 * is resolved through the permission manifests into full allowed and denied command names. Each of
 * those commands then gets one grant per origin, and every grant is tied to the one window label.
 * A single Resolver serves both sets: it follows group members recursively through
 * "key:identifier" references. As a side effect it also gathers the scope values of command-less
 * entries into per-plug-in global scopes, which are taken only after both sets are done. Any
 * unknown manifest, permission or family key, or any pattern that does not compile, aborts the
 * whole build with a start-up error.
 */
#include "tavro/command_grants.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/commands.hpp"

namespace tavro {
namespace {

namespace access = runtime::access;
namespace commands = runtime::commands;

// A permission that a grant set names: "<manifest key>:<identifier>".
struct PermissionRef {
    std::string_view manifest;
    std::string_view identifier;
    // The key into scopes_by_id that every grant made from this permission carries, or none.
    std::optional<std::uint64_t> scope_ref;
};

// For local pages only: the runtime's default set and the external opener's.
constexpr PermissionRef local_set[] = {
    {"core", "default", std::nullopt},
    {"opener", "default", std::nullopt},
};

// For local pages and the service's HTTPS pages.
constexpr PermissionRef service_set[] = {
    {"notification", "default", std::nullopt},
    {"dialog", "allow-message", std::nullopt},
    {"dialog", "allow-ask", std::nullopt},
    {"dialog", "allow-confirm", std::nullopt},
    {"opener", "allow-open-url", open_url_scope_id},
    {"opener", "allow-show-item-in-folder", std::nullopt},
    {"core:window", "allow-set-badge-count", std::nullopt},
};

// Nesting of groups beyond this is taken as a loop.
constexpr int max_group_depth = 8;

// Every failure in this file is a start-up error. The std::unexpected returned here converts into
// whichever Result type the caller returns.
std::unexpected<runtime::Error> failure(std::string message) {
    return std::unexpected(runtime::Error{runtime::ErrorCode::startup, std::move(message)});
}

// Searches the runtime families first, then the four plug-in families, and the first family whose
// key equals the manifest key wins. The module it returns prefixes every command name built from
// that manifest.
runtime::Result<std::string_view> module_of(std::string_view key) {
    using Families = std::span<const commands::Family>;
    for (const Families families : {Families(commands::runtime_families), Families(plugin_families)}) {
        for (const auto& family : families) {
            if (family.key == key) return family.module;
        }
    }
    return failure("no command family has the manifest key " + std::string(key));
}

// What one granted permission stands for.
struct Resolved {
    std::vector<std::string> allowed;  // full command names
    std::vector<std::string> denied;
};

// Holds only a reference to the manifest map, so the map must outlive the resolver. One resolver
// serves every set, so seen_scopes_ removes duplicate scope entries across sets too.
class Resolver {
public:
    explicit Resolver(const access::ManifestMap& manifests) : manifests_(manifests) {}

    // Resolution starts at depth 0 into a fresh Resolved. On failure the partial command lists are
    // dropped, but any scope values gathered before the failure stay in the resolver.
    runtime::Result<Resolved> resolve(std::string_view key, std::string_view identifier) {
        Resolved out;
        if (auto added = add(key, identifier, out, 0); !added) return std::unexpected(std::move(added.error()));
        return out;
    }

    // Scope values of entries without commands, by plug-in.
    std::map<std::string, access::ScopeSet, std::less<>> take_global_scopes() { return std::move(global_); }

private:
    // Lookup order is the default group (matched by its identifier), then the named groups, then
    // the plain entries. A group and an entry sharing an identifier therefore resolve to the
    // group. Depths 0 through 8 are accepted, so the tenth nested level fails.
    runtime::Result<void> add(std::string_view key, std::string_view identifier, Resolved& out, int depth) {
        if (depth > max_group_depth) return failure("the permission groups of " + std::string(key) + " nest too deep");
        const auto manifest = manifests_.find(key);
        if (manifest == manifests_.end()) return failure("no permission manifest " + std::string(key));
        const auto& m = manifest->second;
        if (m.default_group && m.default_group->identifier == identifier)
            return add_group(key, *m.default_group, out, depth);
        if (const auto group = m.named_groups.find(identifier); group != m.named_groups.end()) {
            return add_group(key, group->second, out, depth);
        }
        const auto entry = m.permissions.find(identifier);
        if (entry == m.permissions.end()) {
            return failure("no permission " + std::string(key) + ":" + std::string(identifier));
        }
        return add_entry(key, entry->second, out);
    }

    runtime::Result<void> add_group(std::string_view key, const access::PermissionGroup& group, Resolved& out,
                                    int depth) {
        for (const auto& member : group.members) {
            // Members are split at the last colon: "a:b:c" refers to manifest "a:b", identifier
            // "c". A member without a colon stays in the same manifest.
            const auto colon = member.rfind(':');
            const auto added = colon == std::string::npos
                                   ? add(key, member, out, depth + 1)
                                   : add(std::string_view(member).substr(0, colon),
                                         std::string_view(member).substr(colon + 1), out, depth + 1);
            // The first failing member stops the walk; later members are not visited.
            if (!added) return added;
        }
        return {};
    }

    // An entry with scope values and commands together is rejected. A scope-only entry feeds the
    // plug-in's global scope and returns before the family lookup, so it needs no command family.
    // An entry with neither adds nothing.
    runtime::Result<void> add_entry(std::string_view key, const access::PermissionEntry& entry, Resolved& out) {
        const bool has_commands = !entry.allowed_commands.empty() || !entry.denied_commands.empty();
        if (entry.scope_allow || entry.scope_deny) {
            if (has_commands) return failure("scoped permission " + entry.identifier + " is not supported");
            add_global_scope(key, entry);
        }
        if (!has_commands) return {};
        const auto module = module_of(key);
        if (!module) return std::unexpected(module.error());
        // Denied and allowed names use the same module prefix. Duplicates across permissions are
        // appended, not merged.
        for (const auto& c : entry.allowed_commands) out.allowed.push_back(commands::full_name(*module, c));
        for (const auto& c : entry.denied_commands) out.denied.push_back(commands::full_name(*module, c));
        return {};
    }

    void add_global_scope(std::string_view key, const access::PermissionEntry& entry) {
        // The dedupe key is "manifest:identifier", so an entry reached through several groups or
        // sets adds its values only once.
        if (!seen_scopes_.emplace(std::string(key) + ":" + entry.identifier).second) return;
        // Called only when at least one of the two scope lists is present. Values from different
        // entries of one plug-in are concatenated under that plug-in's key.
        auto& scope = global_[std::string(key)];
        if (entry.scope_allow)
            scope.allow_values.insert(scope.allow_values.end(), entry.scope_allow->begin(), entry.scope_allow->end());
        if (entry.scope_deny)
            scope.deny_values.insert(scope.deny_values.end(), entry.scope_deny->begin(), entry.scope_deny->end());
    }

    const access::ManifestMap& manifests_;
    std::map<std::string, access::ScopeSet, std::less<>> global_;
    std::set<std::string> seen_scopes_;
};

// The compiled pattern is shared, so every grant made for one origin points at the same object.
// The pattern error's debug text becomes the start-up message.
runtime::Result<std::shared_ptr<const access::UrlPattern>> compile_origin(const std::string& text) {
    auto pattern = access::UrlPattern::compile(text);
    if (!pattern) return failure(pattern.error().debug());
    return std::make_shared<const access::UrlPattern>(std::move(*pattern));
}

// Adds, for every command a permission stands for, one grant per origin.
void grant(const Resolved& resolved, const PermissionRef& ref, std::span<const access::GrantOrigin> origins,
           const runtime::LabelPattern& window, access::CommandGrants& out) {
    // map[name] creates a command's list on first use. Each name then gains one grant per origin:
    // for example, a service-set command gets three grants (local, service host, subdomains), each
    // carrying the window pattern and the permission's scope id.
    const auto add = [&](access::GrantMap& map, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            auto& list = map[name];
            for (const auto& origin : origins) {
                list.push_back(access::CommandGrant{origin, {window}, {}, ref.scope_ref});
            }
        }
    };
    add(out.granted_commands, resolved.allowed);
    // Denied commands receive the same origins. Authority checks these refusals before any grant,
    // so a matching refusal always wins.
    add(out.refused_commands, resolved.denied);
}

}  // namespace

std::string service_origin_pattern(std::string_view host) { return "https://" + std::string(host) + "/*"; }
// Both patterns are granted together so that the bare host and its subdomains are both covered, on
// any path.
std::string subdomain_origin_pattern(std::string_view host) { return "https://*." + std::string(host) + "/*"; }

// Produces four values in order: service host, its subdomains, any HTTPS address, and any mailto
// address. Each value is an object with a "url" key.
std::vector<nlohmann::json> open_url_scope_values(std::string_view host) {
    std::vector<nlohmann::json> values;
    for (const auto& pattern : {service_origin_pattern(host), subdomain_origin_pattern(host), std::string("https://*"),
                                std::string("mailto:*")}) {
        values.push_back(nlohmann::json{{"url", pattern}});
    }
    return values;
}

runtime::Result<runtime::access::CommandGrants> build_command_grants() {
    // Rebuilds the manifests on each call.
    return build_command_grants(build_permission_manifests());
}

runtime::Result<runtime::access::CommandGrants> build_command_grants(const runtime::access::ManifestMap& manifests,
                                                                     std::string_view host) {
    // Compiled once here and copied into every grant.
    auto window = runtime::LabelPattern::compile(granted_window);
    if (!window) return failure(window.error().debug());
    auto service = compile_origin(service_origin_pattern(host));
    if (!service) return std::unexpected(std::move(service.error()));
    auto subdomain = compile_origin(subdomain_origin_pattern(host));
    if (!subdomain) return std::unexpected(std::move(subdomain.error()));
    const access::GrantOrigin local_origins[] = {access::GrantOrigin::local()};
    // Moving the compiled patterns in is fine because the service and subdomain results are not
    // used again.
    const access::GrantOrigin service_origins[] = {
        access::GrantOrigin::local(),
        access::GrantOrigin::remote(std::move(*service)),
        access::GrantOrigin::remote(std::move(*subdomain)),
    };

    access::CommandGrants grants;
    Resolver resolver(manifests);
    // Stops at the first permission that fails to resolve. The grants already added are then
    // abandoned along with the error.
    const auto grant_set = [&](std::span<const PermissionRef> set,
                               std::span<const access::GrantOrigin> origins) -> runtime::Result<void> {
        for (const auto& ref : set) {
            auto resolved = resolver.resolve(ref.manifest, ref.identifier);
            if (!resolved) return std::unexpected(std::move(resolved.error()));
            grant(*resolved, ref, origins, *window, grants);
        }
        return {};
    };
    // The local set is resolved before the service set. This order decides which error is reported
    // first and the order of the grants in each list.
    if (auto local = grant_set(local_set, local_origins); !local) return std::unexpected(std::move(local.error()));
    if (auto remote = grant_set(service_set, service_origins); !remote) {
        return std::unexpected(std::move(remote.error()));
    }

    // Registered under the id that the allow-open-url reference carries, so Authority turns a
    // matching grant into these command allow values. The deny list is empty.
    grants.scopes_by_id.emplace(open_url_scope_id, access::ScopeSet{open_url_scope_values(host), {}});
    // Taken after both sets are resolved, so it holds the scope values from every set.
    grants.scopes_by_plugin = resolver.take_global_scopes();
    grants.own_commands_guarded = false;
    return grants;
}

}  // namespace tavro
