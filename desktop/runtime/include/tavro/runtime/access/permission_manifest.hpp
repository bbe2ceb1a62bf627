#pragma once

// The permission manifests that the runtime and its plug-ins publish: for every
// page command one permission that allows it and one that denies it, and a
// default group per manifest.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro::runtime::access {

// The identifier of every manifest's default group.
inline constexpr std::string_view default_group_identifier = "default";
// The prefix words of allowing and denying permission identifiers.
inline constexpr std::string_view allow_prefix = "allow-";
inline constexpr std::string_view deny_prefix = "deny-";

struct PermissionEntry {
    std::optional<std::uint64_t> revision;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;  // the commands' own names
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::uint8_t>> targets;

    friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    // Identifiers of entries of the same manifest, or "<manifest key>:<group>"
    // for a group of another manifest.
    std::vector<std::string> members;

    friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_group;
    std::map<std::string, PermissionEntry, std::less<>> permissions;
    std::map<std::string, PermissionGroup, std::less<>> named_groups;
    std::optional<nlohmann::json> extra_value;

    friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Manifest key to manifest, in the byte order of the keys.
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// "allow-" or "deny-" and the command's own name with hyphens for underscores.
[[nodiscard]] std::string permission_identifier(std::string_view prefix, std::string_view command);

}  // namespace tavro::runtime::access
