#include "tavro/permission_manifests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tavro/runtime/commands.hpp"

namespace tavro {
namespace {

namespace access = runtime::access;
namespace commands = runtime::commands;
using testing::ElementsAre;
using testing::ElementsAreArray;

class PermissionManifests : public testing::Test {
protected:
    const access::ManifestMap manifests = build_permission_manifests();

    const access::PermissionManifest& manifest(const std::string& key) const { return manifests.at(key); }
    std::vector<std::string> members(const std::string& key) const { return manifest(key).default_group->members; }
};

// Calls f(family, command) for every command of the catalogue.
template <class F>
void for_each_command(F f) {
    using Families = std::span<const commands::Family>;
    for (const Families families : {Families(commands::runtime_families), Families(plugin_families)}) {
        for (const auto& family : families) {
            for (const auto c : family.defaults) f(family, c);
            for (const auto c : family.others) f(family, c);
        }
    }
}

bool is_allowing(const access::PermissionEntry& e) {
    return e.allowed_commands.size() == 1 && e.denied_commands.empty();
}
bool is_denying(const access::PermissionEntry& e) {
    return e.denied_commands.size() == 1 && e.allowed_commands.empty();
}

TEST_F(PermissionManifests, FourteenKeysInTheRequiredOrder) {
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : manifests) keys.push_back(key);
    // combined set, application, event, image, menu, path, resources, tray,
    // web view, window, message dialog, notification, external opener, self-update
    EXPECT_THAT(keys,
                ElementsAre("core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                            "core:tray", "core:webview", "core:window", "dialog", "notification", "opener", "updater"));
}

TEST_F(PermissionManifests, Totals) {
    std::size_t entries = 0, allowing = 0, denying = 0, scope_only = 0, group_members = 0;
    for (const auto& [key, manifest] : manifests) {
        ASSERT_TRUE(manifest.default_group) << key;
        group_members += manifest.default_group->members.size();
        for (const auto& [id, entry] : manifest.permissions) {
            ++entries;
            if (is_allowing(entry))
                ++allowing;
            else if (is_denying(entry))
                ++denying;
            else if (entry.allowed_commands.empty() && entry.denied_commands.empty() && entry.scope_allow)
                ++scope_only;
        }
    }
    EXPECT_EQ(entries, 389u);
    EXPECT_EQ(allowing, 194u);
    EXPECT_EQ(denying, 194u);
    EXPECT_EQ(scope_only, 1u);
    EXPECT_EQ(group_members, 128u);
}

TEST_F(PermissionManifests, EntryAndGroupCountsPerManifest) {
    struct Row {
        const char* key;
        std::size_t entries;
        std::size_t members;
    };
    for (const Row& row :
         {Row{"core", 0, 9}, Row{"core:app", 32, 8}, Row{"core:event", 8, 4}, Row{"core:image", 10, 5},
          Row{"core:menu", 44, 22}, Row{"core:path", 16, 8}, Row{"core:resources", 2, 1}, Row{"core:tray", 24, 12},
          Row{"core:webview", 36, 4}, Row{"core:window", 158, 28}, Row{"dialog", 10, 3}, Row{"notification", 34, 17},
          Row{"opener", 7, 3}, Row{"updater", 8, 4}}) {
        EXPECT_EQ(manifest(row.key).permissions.size(), row.entries) << row.key;
        EXPECT_EQ(members(row.key).size(), row.members) << row.key;
    }
}

TEST_F(PermissionManifests, EntriesFollowTheRuntimesForm) {
    const std::regex identifier("[a-z]+(-[a-z]+)*");
    const std::regex command("[a-z]+(_[a-z]+)*");
    for (const auto& [key, manifest] : manifests) {
        bool seen_deny = false;
        for (const auto& [id, entry] : manifest.permissions) {
            SCOPED_TRACE(key + ":" + id);
            EXPECT_EQ(entry.identifier, id);
            EXPECT_TRUE(std::regex_match(id, identifier));
            EXPECT_FALSE(entry.revision);
            EXPECT_FALSE(entry.description);
            EXPECT_FALSE(entry.scope_deny);
            EXPECT_FALSE(entry.targets);
            for (const auto& c : entry.allowed_commands) EXPECT_TRUE(std::regex_match(c, command)) << c;
            for (const auto& c : entry.denied_commands) EXPECT_TRUE(std::regex_match(c, command)) << c;
            if (is_denying(entry)) {
                seen_deny = true;
                EXPECT_TRUE(id.starts_with(access::deny_prefix));
            } else {
                EXPECT_FALSE(seen_deny) << "an allowing entry after a denying one";
                EXPECT_TRUE(id.starts_with(access::allow_prefix));
            }
            if (entry.scope_allow) {
                EXPECT_EQ(key + ":" + id, "opener:" + std::string(opener_default_urls_identifier));
            }
        }
        EXPECT_TRUE(manifest.named_groups.empty()) << key;
        EXPECT_FALSE(manifest.extra_value) << key;
        EXPECT_EQ(manifest.default_group->identifier, access::default_group_identifier);
        EXPECT_EQ(manifest.default_group->description, "");
    }
}

TEST_F(PermissionManifests, EachCommandHasItsPairNamedAfterIt) {
    for_each_command([&](const commands::Family& family, std::string_view c) {
        const auto& m = manifest(std::string(family.key));
        const std::string hyphenated = std::regex_replace(std::string(c), std::regex("_"), "-");
        EXPECT_THAT(m.permissions.at("allow-" + hyphenated).allowed_commands, ElementsAre(std::string(c)));
        EXPECT_THAT(m.permissions.at("deny-" + hyphenated).denied_commands, ElementsAre(std::string(c)));
    });
}

TEST_F(PermissionManifests, TheCatalogueNamesEachCommandOnce) {
    std::set<std::string> names;
    std::size_t count = 0;
    for_each_command([&](const commands::Family& family, std::string_view c) {
        names.insert(commands::full_name(family.module, c));
        ++count;
    });
    EXPECT_EQ(count, 192u);
    EXPECT_EQ(names.size(), 192u);
}

TEST_F(PermissionManifests, GroupMembersResolveToAllowingEntries) {
    for (const auto& [key, manifest] : manifests) {
        if (key == "core") continue;
        for (const auto& member : manifest.default_group->members) {
            SCOPED_TRACE(key + ":" + member);
            ASSERT_TRUE(manifest.permissions.contains(member));
            const auto& entry = manifest.permissions.at(member);
            EXPECT_TRUE(is_allowing(entry) || member == opener_default_urls_identifier);
        }
    }
}

TEST_F(PermissionManifests, TheCombinedSetNamesTheFamiliesDefaultGroups) {
    EXPECT_TRUE(manifest("core").permissions.empty());
    EXPECT_THAT(members("core"), ElementsAre("core:path:default", "core:event:default", "core:window:default",
                                             "core:webview:default", "core:app:default", "core:image:default",
                                             "core:resources:default", "core:menu:default", "core:tray:default"));
}

TEST_F(PermissionManifests, GroupsListTheirMembersInTheSetsOrder) {
    EXPECT_THAT(members("core:app"),
                ElementsAre("allow-get-version", "allow-get-name", "allow-get-runtime-version", "allow-get-identifier",
                            "allow-get-bundle-type", "allow-add-event-listener", "allow-remove-event-listener",
                            "allow-supports-several-windows"));
    EXPECT_THAT(members("core:event"),
                ElementsAre("allow-listen", "allow-stop-listening", "allow-emit", "allow-emit-to-target"));
    EXPECT_THAT(members("updater"),
                ElementsAre("allow-check", "allow-download", "allow-install", "allow-download-and-install"));
}

TEST_F(PermissionManifests, TheMessageDialogsThreeNamesAllowOneCommand) {
    const auto& dialog = manifest("dialog");
    for (const char* name : {"message", "ask", "confirm"}) {
        EXPECT_THAT(dialog.permissions.at(std::string("allow-") + name).allowed_commands, ElementsAre("message"));
        EXPECT_THAT(dialog.permissions.at(std::string("deny-") + name).denied_commands, ElementsAre("message"));
    }
    EXPECT_THAT(members("dialog"), ElementsAre("allow-message", "allow-save-file", "allow-open-file"));
}

TEST_F(PermissionManifests, TheOpenersDefaultAddresses) {
    const auto& entry = manifest("opener").permissions.at(std::string(opener_default_urls_identifier));
    EXPECT_TRUE(entry.allowed_commands.empty());
    EXPECT_TRUE(entry.denied_commands.empty());
    ASSERT_TRUE(entry.scope_allow);
    EXPECT_THAT(*entry.scope_allow,
                ElementsAre(nlohmann::json{{"url", "mailto:*"}}, nlohmann::json{{"url", "tel:*"}},
                            nlohmann::json{{"url", "http://*"}}, nlohmann::json{{"url", "https://*"}}));
    EXPECT_FALSE(entry.scope_deny);
    EXPECT_THAT(members("opener"), ElementsAre("allow-open-url", "allow-show-item-in-folder",
                                               std::string(opener_default_urls_identifier)));
}

TEST_F(PermissionManifests, NoDefaultGroupOpensAPathOrChangesAWindow) {
    for (const auto& [key, manifest] : manifests) {
        for (const auto& member : manifest.default_group->members) EXPECT_NE(member, "allow-open-path") << key;
    }
    const std::regex query("allow-(get|is|list|internal-toggle)-.*");
    for (const char* key : {"core:webview", "core:window"}) {
        for (const auto& member : members(key)) EXPECT_TRUE(std::regex_match(member, query)) << key << " " << member;
    }
}

}  // namespace
}  // namespace tavro
