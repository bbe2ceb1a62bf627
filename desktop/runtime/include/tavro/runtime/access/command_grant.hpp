#pragma once

// The command grants: which pages, in which windows, may send a page command,
// and the scope values that then apply to it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/access/url_pattern.hpp"
#include "tavro/runtime/wildcard.hpp"

namespace tavro::runtime::access {

// The pages that a grant admits: the local pages, or the pages whose address
// matches a pattern. The compiled pattern is shared, never changed.
class GrantOrigin {
public:
    static GrantOrigin local() { return GrantOrigin(nullptr); }
    static GrantOrigin remote(std::shared_ptr<const UrlPattern> pattern) { return GrantOrigin(std::move(pattern)); }

    [[nodiscard]] bool is_local() const { return !pattern_; }
    // The address pattern of a remote origin; null for the local one.
    [[nodiscard]] const UrlPattern* pattern() const { return pattern_.get(); }

    // A local origin matches local pages only; a remote one matches a page
    // that is not local and whose address (split, when it could be) matches.
    [[nodiscard]] bool matches(bool local_page, const std::optional<UrlParts>& address) const;

private:
    explicit GrantOrigin(std::shared_ptr<const UrlPattern> pattern) : pattern_(std::move(pattern)) {}
    std::shared_ptr<const UrlPattern> pattern_;
};

struct CommandGrant {
    GrantOrigin origin;
    std::vector<LabelPattern> window_patterns;
    std::vector<LabelPattern> webview_patterns;
    std::optional<std::uint64_t> scope_ref;  // a key of scopes_by_id
};

struct ScopeSet {
    std::vector<nlohmann::json> allow_values;
    std::vector<nlohmann::json> deny_values;

    friend bool operator==(const ScopeSet&, const ScopeSet&) = default;
};

// Command name to its grants, in the byte order of the names.
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// The grant half of the access-control tables.
struct CommandGrants {
    GrantMap granted_commands;
    GrantMap refused_commands;
    std::map<std::uint64_t, ScopeSet> scopes_by_id;
    std::map<std::string, ScopeSet, std::less<>> scopes_by_plugin;
    bool own_commands_guarded = false;
};

}  // namespace tavro::runtime::access
