/*
 * Builds the permission manifests in memory, keyed by manifest key. Each runtime and plug-in
 * command family gets its own manifest, holding an allow entry and a deny entry per command. Its
 * default group lists the allow entries of the family's default commands. A combined manifest
 * under the core key has no entries of its own: its default group names each runtime module's
 * default group. The dialog manifest gains alias entries, and the opener manifest gains a
 * scope-only entry of default addresses.
 */
#include "tavro/permission_manifests.hpp"

#include <string>
#include <utility>

#include "tavro/runtime/commands.hpp"

namespace tavro {
namespace {

namespace access = runtime::access;
namespace commands = runtime::commands;

// The identifier is the prefix followed by the name, with underscores in the name turned into
// hyphens, while the entry still names the raw command.
access::PermissionEntry allowing(std::string_view name, std::string_view command) {
    access::PermissionEntry entry;
    entry.identifier = access::permission_identifier(access::allow_prefix, name);
    entry.allowed_commands = {std::string(command)};
    return entry;
}

access::PermissionEntry denying(std::string_view name, std::string_view command) {
    access::PermissionEntry entry;
    entry.identifier = access::permission_identifier(access::deny_prefix, name);
    entry.denied_commands = {std::string(command)};
    return entry;
}

// The identifier is copied before the entry is moved. insert_or_assign means a later entry with
// the same identifier replaces the earlier one.
void add(access::PermissionManifest& manifest, access::PermissionEntry entry) {
    auto identifier = entry.identifier;
    manifest.permissions.insert_or_assign(std::move(identifier), std::move(entry));
}

// The pair of entries of a command, under a name that is usually the command's own.
void add_pair(access::PermissionManifest& manifest, std::string_view name, std::string_view command) {
    add(manifest, allowing(name, command));
    add(manifest, denying(name, command));
}

access::PermissionGroup default_group(std::vector<std::string> members) {
    return access::PermissionGroup{std::string(access::default_group_identifier), "", std::move(members)};
}

// Default-group members refer only to allow entries, so the deny entries exist but belong to no
// group. A command listed in both defaults and others ends with the same pair of entries written
// twice.
access::PermissionManifest family_manifest(const commands::Family& family) {
    access::PermissionManifest manifest;
    std::vector<std::string> members;
    for (const auto command : family.defaults) {
        members.push_back(access::permission_identifier(access::allow_prefix, command));
    }
    manifest.default_group = default_group(std::move(members));
    for (const auto command : family.defaults) add_pair(manifest, command, command);
    for (const auto command : family.others) add_pair(manifest, command, command);
    return manifest;
}

// The manifest consists only of its default group. Each member names another manifest's default
// group, and Resolver takes everything before the last colon as that manifest's key.
access::PermissionManifest combined_manifest() {
    std::vector<std::string> members;
    for (const auto module : commands::combined_default_order) {
        members.push_back(std::string(commands::core_key) + ":" + std::string(module) + ":" +
                          std::string(access::default_group_identifier));
    }
    access::PermissionManifest manifest;
    manifest.default_group = default_group(std::move(members));
    return manifest;
}

// The ask and confirm dialogs are message dialogs: their entries name the message command.
void add_dialog_aliases(access::PermissionManifest& manifest) {
    // Each alias gets its own allow and deny identifiers, but every one of those entries names the
    // message command.
    for (const auto alias : runtime::dialog::message_aliases) add_pair(manifest, alias, "message");
}

// Relies on family_manifest having set default_group. The entry has scope values and no commands,
// so resolving the default group places the addresses in the opener's global scope.
void add_opener_default_urls(access::PermissionManifest& manifest) {
    access::PermissionEntry entry;
    entry.identifier = opener_default_urls_identifier;
    entry.scope_allow = opener_default_urls();
    add(manifest, std::move(entry));
    manifest.default_group->members.emplace_back(opener_default_urls_identifier);
}

access::PermissionManifest plugin_manifest(const commands::Family& family) {
    auto manifest = family_manifest(family);
    // Manifest keys are compared with plug-in names because the plug-in families are keyed by
    // those names.
    if (family.key == runtime::dialog::plugin_name) add_dialog_aliases(manifest);
    if (family.key == runtime::opener::plugin_name) add_opener_default_urls(manifest);
    return manifest;
}

}  // namespace

std::vector<nlohmann::json> opener_default_urls() {
    std::vector<nlohmann::json> values;
    // Each pattern becomes an object with a "url" key, in this order.
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        values.push_back(nlohmann::json{{"url", pattern}});
    }
    return values;
}

runtime::access::ManifestMap build_permission_manifests() {
    access::ManifestMap manifests;
    // The combined core manifest goes in first. Any later family with an equal key would replace
    // it, since insert_or_assign overwrites.
    manifests.insert_or_assign(std::string(commands::core_key), combined_manifest());
    for (const auto& family : commands::runtime_families) {
        manifests.insert_or_assign(std::string(family.key), family_manifest(family));
    }
    for (const auto& family : plugin_families) {
        manifests.insert_or_assign(std::string(family.key), plugin_manifest(family));
    }
    return manifests;
}

}  // namespace tavro
