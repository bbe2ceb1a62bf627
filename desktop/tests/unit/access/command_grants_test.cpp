/*
 * Checks the command grant table built by build_command_grants: the map from each command name to
 * the list of grants admitting it, the refused commands, and the scopes by id and by plugin. Each
 * grant is reduced by told to a short tag, so whole lists, including their order, can be compared
 * with ElementsAre. The fixture builds the table from the default manifests before each test. The
 * construction tests call build_command_grants with altered manifests or a bad host and expect it
 * to fail, or to move a command into refused_commands.
 */
#include "tavro/command_grants.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tavro/build_settings.hpp"
#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/commands.hpp"

namespace tavro {
namespace {

namespace access = runtime::access;
namespace commands = runtime::commands;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

const std::string service = std::string("https://") + settings::service_host + "/*";
const std::string subdomain = std::string("https://*.") + settings::service_host + "/*";

// A grant told as "L", "S" or "D" (local, service, sub-domain), with "1" behind
// it when it names command scope 1.
std::string told(const access::CommandGrant& grant) {
    // pattern() is dereferenced only once is_local() has come back false; an origin that matches
    // neither string shows as "?".
    std::string text = grant.origin.is_local()                         ? "L"
                       : grant.origin.pattern()->source() == service   ? "S"
                       : grant.origin.pattern()->source() == subdomain ? "D"
                                                                       : "?";
    // A service grant that points at scope 1 reads "S1", and a local one "L1".
    if (grant.scope_ref) text += std::to_string(*grant.scope_ref);
    return text;
}

std::vector<std::string> told(const std::vector<access::CommandGrant>& grants) {
    std::vector<std::string> out;
    for (const auto& g : grants) out.push_back(told(g));
    return out;
}

class CommandGrants : public testing::Test {
protected:
    // value() on a failed build throws during fixture construction, so no test ever runs against
    // an empty table.
    const access::CommandGrants grants = build_command_grants().value();

    // An absent command gives an empty list, the same as a command with no grants;
    // NothingElseIsGranted uses contains to tell the two apart.
    std::vector<std::string> of(std::string_view command) const {
        const auto found = grants.granted_commands.find(command);
        return found == grants.granted_commands.end() ? std::vector<std::string>{} : told(found->second);
    }
};

TEST_F(CommandGrants, Totals) {
    std::size_t total = 0, local = 0, service_grants = 0, subdomain_grants = 0;
    for (const auto& [name, list] : grants.granted_commands) {
        for (const auto& g : list) {
            ++total;
            const auto t = told(g);
            local += t[0] == 'L';
            service_grants += t[0] == 'S';
            subdomain_grants += t[0] == 'D';
        }
    }
    // 117 + 23 + 23 = 163, so every grant is tagged L, S or D and none fell through to "?". The
    // equal S and D counts mean each service grant has a matching sub-domain grant.
    EXPECT_EQ(grants.granted_commands.size(), 113u);
    EXPECT_EQ(total, 163u);
    EXPECT_EQ(local, 117u);
    EXPECT_EQ(service_grants, 23u);
    EXPECT_EQ(subdomain_grants, 23u);
    EXPECT_TRUE(grants.refused_commands.empty());
    EXPECT_FALSE(grants.own_commands_guarded);
}

// Scoped grants occur only on the open_url command, so the scope list in Scopes is reached through
// that command alone.
TEST_F(CommandGrants, EveryGrantIsForTheMainWindowOnly) {
    for (const auto& [name, list] : grants.granted_commands) {
        for (const auto& g : list) {
            ASSERT_EQ(g.window_patterns.size(), 1u) << name;
            EXPECT_EQ(g.window_patterns[0].source(), "main");
            EXPECT_TRUE(g.window_patterns[0].matches("main"));
            EXPECT_FALSE(g.window_patterns[0].matches("main2"));
            EXPECT_TRUE(g.webview_patterns.empty()) << name;
            if (g.scope_ref) {
                EXPECT_EQ(name, runtime::opener::open_url_command);
            }
        }
    }
}

// Order is compared as well as content: dialog.message holds three L, S, D runs, one for each
// permission that grants it.
TEST_F(CommandGrants, CommandsWithSeveralGrantsInOrder) {
    EXPECT_THAT(of("dialog.message"), ElementsAre("L", "S", "D", "L", "S", "D", "L", "S", "D"));
    EXPECT_THAT(of("opener.open_url"), ElementsAre("L", "L1", "S1", "D1"));
    EXPECT_THAT(of("opener.show_item_in_folder"), ElementsAre("L", "L", "S", "D"));
    EXPECT_THAT(of("window.set_badge_count"), ElementsAre("L", "S", "D"));
    for (const auto command : runtime::notification::command_names) {
        EXPECT_THAT(of(commands::full_name("notification", command)), ElementsAre("L", "S", "D")) << command;
    }
}

// A command whose whole grant list is a single "L" is reachable only from local pages. Comparing
// the sets in both directions shows those commands are exactly the runtime families' 92 defaults.
TEST_F(CommandGrants, TheRuntimesDefaultSetIsForLocalPagesOnly) {
    std::set<std::string> expected;
    for (const auto& family : commands::runtime_families) {
        for (const auto c : family.defaults) expected.insert(commands::full_name(family.module, c));
    }
    ASSERT_EQ(expected.size(), 92u);
    std::set<std::string> single_local;
    for (const auto& [name, list] : grants.granted_commands) {
        if (told(list) == std::vector<std::string>{"L"}) single_local.insert(name);
    }
    EXPECT_EQ(single_local, expected);
}

TEST_F(CommandGrants, NothingElseIsGranted) {
    for (const auto name :
         {"updater.check", "updater.download", "updater.install", "updater.download_and_install", "dialog.open_file",
          "dialog.save_file", "opener.open_path", "window.set_title", "window.close", "webview.create", "app.exit"}) {
        EXPECT_FALSE(grants.granted_commands.contains(std::string(name))) << name;
    }
}

// The set holds pattern addresses rather than texts, so a count of 2 shows every remote grant
// shares one compiled service pattern and one sub-domain pattern.
TEST_F(CommandGrants, RemotePatternsAreCompiledOnceAndShared) {
    std::set<const access::UrlPattern*> patterns;
    for (const auto& [name, list] : grants.granted_commands) {
        for (const auto& g : list) {
            if (!g.origin.is_local()) patterns.insert(g.origin.pattern());
        }
    }
    EXPECT_EQ(patterns.size(), 2u);
}

// Exactly one scope by id: the open_url scope, allowing four url patterns and denying nothing. The
// only plugin-wide scope is opener's, equal to opener_default_urls().
TEST_F(CommandGrants, Scopes) {
    ASSERT_EQ(grants.scopes_by_id.size(), 1u);
    const auto& scope = grants.scopes_by_id.at(open_url_scope_id);
    EXPECT_THAT(scope.allow_values,
                ElementsAre(nlohmann::json{{"url", service}}, nlohmann::json{{"url", subdomain}},
                            nlohmann::json{{"url", "https://*"}}, nlohmann::json{{"url", "mailto:*"}}));
    EXPECT_TRUE(scope.deny_values.empty());
    ASSERT_EQ(grants.scopes_by_plugin.size(), 1u);
    const auto& global = grants.scopes_by_plugin.at("opener");
    EXPECT_THAT(global.allow_values, ElementsAreArray(opener_default_urls()));
    EXPECT_TRUE(global.deny_values.empty());
}

// The host is spliced into the remote patterns, so a host with a space makes pattern compilation
// fail. That failure surfaces as a startup error naming UrlPattern and the host.
TEST(CommandGrantsConstruction, AHostThatSpoilsThePatternsStopsIt) {
    const auto grants = build_command_grants(build_permission_manifests(), "bad host");
    ASSERT_FALSE(grants);
    EXPECT_EQ(grants.error().code, runtime::ErrorCode::startup);
    EXPECT_THAT(grants.error().message, HasSubstr("UrlPattern(\"invalid address pattern"));
    EXPECT_THAT(grants.error().message, HasSubstr("bad host"));
}

// Removing one permission that a group refers to fails the build, and so does removing a whole
// plugin's manifest.
TEST(CommandGrantsConstruction, AMissingPermissionStopsIt) {
    auto manifests = build_permission_manifests();
    manifests.at("dialog").permissions.erase("allow-ask");
    EXPECT_FALSE(build_command_grants(manifests));
    manifests.erase("notification");
    EXPECT_FALSE(build_command_grants(manifests));
}

// A group that lists itself as a member must fail the build rather than expand without end.
TEST(CommandGrantsConstruction, AGroupThatNamesItselfStopsIt) {
    auto manifests = build_permission_manifests();
    manifests.at("core:path").default_group->members.push_back("core:path:default");
    EXPECT_FALSE(build_command_grants(manifests));
}

// Adding deny-notify to the default group does not fail the build. notification.notify moves to
// refused_commands and keeps the L, S, D grants it would otherwise have had.
TEST(CommandGrantsConstruction, ADeniedCommandInAGrantedSetIsRefused) {
    auto manifests = build_permission_manifests();
    manifests.at("notification").default_group->members.push_back("deny-notify");
    const auto grants = build_command_grants(manifests).value();
    ASSERT_TRUE(grants.refused_commands.contains("notification.notify"));
    EXPECT_THAT(told(grants.refused_commands.at("notification.notify")), ElementsAre("L", "S", "D"));
}

}  // namespace
}  // namespace tavro
