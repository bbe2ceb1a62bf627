/*
 * Decides whether a page may call a command, using tables that are shared, immutable and held
 * through a pointer to const. Refusals are checked first, and a refusal whose origin matches
 * rejects the call regardless of labels. Otherwise at least one grant must match both the origin
 * and a webview or window label. The scope ids of every matching grant are gathered once each, in
 * grant order, and their values are concatenated into the Admission. Global scopes are looked up
 * by plug-in through a separate call.
 */
#include "tavro/runtime/access/authority.hpp"

#include <algorithm>
#include <optional>

namespace tavro::runtime::access {
namespace {

// The page's address is split at most once per call, and only when a remote
// origin has to be matched.
class PageAddress {
public:
    // Keeps only a view of the address, so the text must outlive the object. In admit it is the
    // call site's url.
    explicit PageAddress(std::string_view url) : url_(url) {}

    // The split runs on the first call only; a failed split is cached as nullopt and not retried.
    const std::optional<UrlParts>& parts() {
        if (!split_) {
            parts_ = split_url(url_);
            split_ = true;
        }
        return parts_;
    }

private:
    std::string_view url_;
    bool split_ = false;
    std::optional<UrlParts> parts_;
};

bool origin_matches(const CommandGrant& grant, const CallSite& site, PageAddress& address) {
    // Neither a local origin nor a local page needs the address.
    if (grant.origin.is_local() || site.local) return grant.origin.matches(site.local, std::nullopt);
    return grant.origin.matches(false, address.parts());
}

bool labels_match(const CommandGrant& grant, const CallSite& site) {
    const auto matches = [](std::string_view label) {
        return [label](const LabelPattern& pattern) { return pattern.matches(label); };
    };
    // A grant matches when any webview pattern or any window pattern matches its label.
    return std::ranges::any_of(grant.webview_patterns, matches(site.webview_label)) ||
           std::ranges::any_of(grant.window_patterns, matches(site.window_label));
}

}  // namespace

bool GrantOrigin::matches(bool local_page, const std::optional<UrlParts>& address) const {
    // No pattern means a local origin, which matches only local pages. A remote origin needs a
    // non-local page whose address splits and matches; an address that fails to split never
    // matches.
    if (!pattern_) return local_page;
    return !local_page && address && pattern_->matches(*address);
}

AccessControlTables AccessControlTables::join(ManifestMap manifests, CommandGrants grants) {
    return AccessControlTables{
        .manifests = std::move(manifests),
        .granted_commands = std::move(grants.granted_commands),
        .refused_commands = std::move(grants.refused_commands),
        .scopes_by_id = std::move(grants.scopes_by_id),
        .scopes_by_plugin = std::move(grants.scopes_by_plugin),
        .own_commands_guarded = grants.own_commands_guarded,
    };
}

Authority::Authority() : tables_(std::make_shared<const AccessControlTables>()) {}

Authority::Authority(AccessControlTables tables)
    : tables_(std::make_shared<const AccessControlTables>(std::move(tables))) {}

Result<Admission> Authority::admit(std::string_view command, const CallSite& site) const {
    PageAddress address(site.url);
    if (const auto refused = tables_->refused_commands.find(command); refused != tables_->refused_commands.end()) {
        const bool hit = std::ranges::any_of(
            refused->second, [&](const CommandGrant& grant) { return origin_matches(grant, site, address); });
        if (hit) return std::unexpected(Error{ErrorCode::refused, "command " + std::string(command) + " is refused"});
    }
    const auto granted = tables_->granted_commands.find(command);
    if (granted == tables_->granted_commands.end())
        return std::unexpected(Error{ErrorCode::not_granted, "command " + std::string(command) + " is not granted"});

    bool admitted = false;
    std::vector<std::uint64_t> scope_ids;  // each scope once, in the order of the grants
    for (const auto& grant : granted->second) {
        if (!origin_matches(grant, site, address) || !labels_match(grant, site)) continue;
        admitted = true;
        // Duplicate ids are skipped, so when two grants carrying the same id match, the scope's
        // values are added once.
        if (grant.scope_ref && std::ranges::find(scope_ids, *grant.scope_ref) == scope_ids.end()) {
            scope_ids.push_back(*grant.scope_ref);
        }
    }
    if (!admitted)
        return std::unexpected(
            Error{ErrorCode::no_matching_grant, "no grant of command " + std::string(command) + " matches"});

    Admission admission;
    for (const auto id : scope_ids) {
        const auto scope = tables_->scopes_by_id.find(id);
        // An id with no scope entry is skipped, and the call is still admitted.
        if (scope == tables_->scopes_by_id.end()) continue;
        admission.command_allow.insert(admission.command_allow.end(), scope->second.allow_values.begin(),
                                       scope->second.allow_values.end());
        admission.command_deny.insert(admission.command_deny.end(), scope->second.deny_values.begin(),
                                      scope->second.deny_values.end());
    }
    return admission;
}

const ScopeSet* Authority::global_scope(std::string_view plugin) const {
    const auto scope = tables_->scopes_by_plugin.find(plugin);
    // Returns a pointer into the shared tables. It stays valid as long as some Authority still
    // holds those tables.
    return scope == tables_->scopes_by_plugin.end() ? nullptr : &scope->second;
}

}  // namespace tavro::runtime::access
