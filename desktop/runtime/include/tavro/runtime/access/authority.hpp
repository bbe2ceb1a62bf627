#pragma once

// The runtime's access-control authority: admits or refuses every page command
// by the built-in access-control tables.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/access/command_grant.hpp"
#include "tavro/runtime/access/permission_manifest.hpp"

namespace tavro::runtime::access {

struct AccessControlTables {
    ManifestMap manifests;
    GrantMap granted_commands;
    GrantMap refused_commands;
    std::map<std::uint64_t, ScopeSet> scopes_by_id;
    std::map<std::string, ScopeSet, std::less<>> scopes_by_plugin;
    bool own_commands_guarded = false;

    // The manifests together with the grant half.
    static AccessControlTables join(ManifestMap manifests, CommandGrants grants);
};

// Where a page command comes from.
struct CallSite {
    bool local = false;    // the sending frame shows a page of the local scheme
    std::string_view url;  // the sending frame's full address
    std::string_view window_label;
    std::string_view webview_label;
};

// The command scope of an admitted command: the values of the scope sets
// that its matching grants name.
struct Admission {
    std::vector<nlohmann::json> command_allow;
    std::vector<nlohmann::json> command_deny;
};

class Authority {
public:
    Authority();  // no tables: every command is refused
    explicit Authority(AccessControlTables tables);

    // The scopes of an admitted command; a refusal says why: ErrorCode::refused
    // (a refusal of the command matches the page), not_granted (no grant names
    // the command) or no_matching_grant (none matches the page and window).
    [[nodiscard]] Result<Admission> admit(std::string_view command, const CallSite& site) const;
    // The global scope of a plug-in, or null.
    [[nodiscard]] const ScopeSet* global_scope(std::string_view plugin) const;
    [[nodiscard]] const AccessControlTables& tables() const { return *tables_; }

private:
    std::shared_ptr<const AccessControlTables> tables_;
};

}  // namespace tavro::runtime::access
