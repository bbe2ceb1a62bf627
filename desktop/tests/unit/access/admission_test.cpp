/*
 * Checks the built-in access-control tables: each sample page is offered every granted command,
 * and the admitted set must be all of them for local pages in main, exactly the service's 21 for
 * https pages of the service host or its sub-domains in main, and none otherwise. Fixture tests
 * then pin the refusal codes for local-only and never-granted commands, the opener's scope on
 * open_url, admission by webview label alone, refusals winning over grants, and the empty default
 * authority.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "tavro/build_settings.hpp"
#include "tavro/command_grants.hpp"
#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/access/authority.hpp"
#include "tavro/runtime/commands.hpp"

namespace tavro {
namespace {

namespace access = runtime::access;
namespace commands = runtime::commands;
using testing::ElementsAreArray;

const std::string host = settings::service_host;
const std::string local_page = "tavro://localhost/index.html";

access::Authority built_in_authority() {
    return access::Authority(
        access::AccessControlTables::join(build_permission_manifests(), build_command_grants().value()));
}

// The pages that may send a command from outside.
const std::set<std::string> service_commands = [] {
    // Four named commands plus every notification command under its prefix; for the 21 checked
    // below, command_names must add 17 distinct names.
    std::set<std::string> names = {"dialog.message", "opener.open_url", "opener.show_item_in_folder",
                                   "window.set_badge_count"};
    for (const auto c : runtime::notification::command_names) names.insert(commands::full_name("notification", c));
    return names;
}();

// One sample page; window is passed as both the window and the webview label, and may says which
// admitted set is expected.
struct Page {
    const char* description;
    bool local;
    std::string url;
    std::string window;
    // What the page may send: every granted command, the service's 21, or nothing.
    enum class May { everything, service_commands, nothing } may;
};

// Lets googletest print a parameter by its description and address instead of raw bytes.
void PrintTo(const Page& page, std::ostream* out) { *out << page.description << " (" << page.url << ")"; }

class Admission : public testing::TestWithParam<Page> {
protected:
    // Shared by all instances, so the tables are joined once for the whole suite.
    static const access::Authority& authority() {
        static const access::Authority a = built_in_authority();
        return a;
    }
    // Only names present in granted_commands are tried, so a command with no grant at all can
    // never show up; the set makes the comparison independent of order.
    std::set<std::string> admitted() const {
        const auto& page = GetParam();
        const access::CallSite site{page.local, page.url, page.window, page.window};
        std::set<std::string> out;
        for (const auto& [name, grants] : authority().tables().granted_commands) {
            if (authority().admit(name, site)) out.insert(name);
        }
        return out;
    }
};

TEST_P(Admission, AdmitsExactlyWhatThePageMaySend) {
    const auto& page = GetParam();
    const auto got = admitted();
    switch (page.may) {
        case Page::May::everything:
            // Only the count is checked: local pages in main take all 113 granted commands, so
            // adding or removing a grant changes this number.
            EXPECT_EQ(got.size(), 113u);
            break;
        case Page::May::service_commands:
            EXPECT_EQ(got, service_commands);
            EXPECT_EQ(got.size(), 21u);
            break;
        case Page::May::nothing:
            // googletest evaluates the streamed message only when the check fails, so got is
            // non-empty whenever begin() is dereferenced.
            EXPECT_TRUE(got.empty()) << got.size() << " admitted, e.g. " << *got.begin();
            break;
    }
}

using May = Page::May;
// The cases cover the exact host, query and fragment, and sub-domains at any depth. They also
// cover look-alikes that must not match: another window, http, another port, a host merely ending
// or beginning with the service's name, the name in credentials or query, a remote page claiming
// the local address, about:blank and an empty address.
INSTANTIATE_TEST_SUITE_P(
    Pages, Admission,
    testing::Values(
        Page{"the start page", true, local_page, "main", May::everything},
        Page{"another local page", true, "tavro://localhost/other.html", "main", May::everything},
        Page{"the start page in another window", true, local_page, "settings", May::nothing},
        Page{"the dashboard", false, "https://" + host + "/dashboard", "main", May::service_commands},
        Page{"with a query", false, "https://" + host + "/dashboard?tab=2", "main", May::service_commands},
        Page{"with a fragment", false, "https://" + host + "/dashboard#list", "main", May::service_commands},
        Page{"with both", false, "https://" + host + "/dashboard?tab=2#list", "main", May::service_commands},
        Page{"the host's root", false, "https://" + host, "main", May::service_commands},
        Page{"the www sub-domain", false, "https://www." + host + "/dashboard", "main", May::service_commands},
        Page{"a deeper sub-domain", false, "https://eu.app." + host + "/x", "main", May::service_commands},
        Page{"the service in another window", false, "https://" + host + "/dashboard", "popup", May::nothing},
        Page{"the service over http", false, "http://" + host + "/dashboard", "main", May::nothing},
        Page{"a sub-domain over http", false, "http://www." + host + "/", "main", May::nothing},
        Page{"the service on another port", false, "https://" + host + ":8443/", "main", May::nothing},
        Page{"another host", false, "https://evil.example/dashboard", "main", May::nothing},
        Page{"a host that ends like the service", false, "https://evil" + host + "/", "main", May::nothing},
        Page{"a host that begins like it", false, "https://" + host + ".evil.example/", "main", May::nothing},
        Page{"the host in the credentials", false, "https://" + host + "@evil.example/", "main", May::nothing},
        Page{"the host in the query", false, "https://evil.example/?u=https://" + host + "/", "main", May::nothing},
        Page{"a remote page that claims the local address", false, local_page, "main", May::nothing},
        Page{"a blank frame", false, "about:blank", "main", May::nothing},
        Page{"no address", false, "", "main", May::nothing}),
    [](const testing::TestParamInfo<Page>& info) {
        // Names each case from its description, so "with a query" becomes with_a_query, because
        // test names allow only letters, digits and underscores.
        std::string name;
        for (const char* c = info.param.description; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// Each test builds its own authority; the call sites below use main for both window and webview.
class BuiltInAuthority : public testing::Test {
protected:
    const access::Authority authority = built_in_authority();
    const std::string dashboard = "https://" + host + "/dashboard";
    const std::string www = "https://www." + host + "/";
    access::CallSite local() const { return {true, local_page, "main", "main"}; }
    access::CallSite remote(const std::string& url) const { return {false, url, "main", "main"}; }
};

// Here no_matching_grant means the command has grants but none fits a remote service page; the
// same command is still admitted locally, and a service command from the same page is admitted as
// a control.
TEST_F(BuiltInAuthority, ServicePagesAskingForLocalOnlyCommandsAreRefused) {
    for (const char* command :
         {"window.get_title", "path.join", "menu.create", "tray.create", "event.listen", "app.get_version"}) {
        const auto result = authority.admit(command, remote(dashboard));
        ASSERT_FALSE(result) << command;
        EXPECT_EQ(result.error().code, runtime::ErrorCode::no_matching_grant);
        EXPECT_TRUE(authority.admit(command, local())) << command;
    }
    EXPECT_TRUE(authority.admit("window.set_badge_count", remote(dashboard)));
}

// Unlike no_matching_grant, not_granted means no page has any grant, so even the local start page
// is refused.
TEST_F(BuiltInAuthority, SelfUpdateAndFileDialogsAreRefusedEverywhere) {
    for (const char* command : {"updater.check", "updater.download", "updater.install", "updater.download_and_install",
                                "dialog.open_file", "dialog.save_file"}) {
        for (const auto& site : {local(), remote(dashboard), remote(www)}) {
            const auto result = authority.admit(command, site);
            ASSERT_FALSE(result) << command;
            EXPECT_EQ(result.error().code, runtime::ErrorCode::not_granted);
        }
    }
}

// open_url's admission carries the scope's allow values as command_allow with no deny, alike for
// local, dashboard and www pages; show_item_in_folder carries no allow values, and only opener has
// a global scope.
TEST_F(BuiltInAuthority, OpenUrlCarriesCommandScopeOneFromLocalAndServicePages) {
    const auto& scope = authority.tables().scopes_by_id.at(open_url_scope_id);
    for (const auto& site : {local(), remote(dashboard), remote(www)}) {
        const auto admission = authority.admit(runtime::opener::open_url_command, site);
        ASSERT_TRUE(admission);
        EXPECT_THAT(admission->command_allow, ElementsAreArray(scope.allow_values));
        EXPECT_TRUE(admission->command_deny.empty());
    }
    const auto folder = authority.admit(runtime::opener::show_item_in_folder_command, remote(dashboard));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->command_allow.empty());
    ASSERT_NE(authority.global_scope("opener"), nullptr);
    EXPECT_EQ(authority.global_scope("dialog"), nullptr);
}

// The grant lists no window patterns and one webview pattern. view-1 as webview label is admitted
// even in window other, while swapping the labels is refused, so the pattern is checked against
// the webview only.
TEST_F(BuiltInAuthority, AWebviewPatternAloneCanAdmit) {
    auto tables = access::AccessControlTables{};
    tables.granted_commands["app.get_name"].push_back(access::CommandGrant{
        access::GrantOrigin::local(), {}, {*runtime::LabelPattern::compile("view-*")}, std::nullopt});
    const access::Authority custom(std::move(tables));
    EXPECT_TRUE(custom.admit("app.get_name", {true, local_page, "other", "view-1"}));
    EXPECT_FALSE(custom.admit("app.get_name", {true, local_page, "view-1", "other"}));
}

// The same local grant placed in both tables gives code refused, so refusals are consulted even
// when a grant matches; app.get_version's refusal is tied to a remote address pattern.
TEST(AuthorityRefusals, ARefusalThatMatchesThePageWinsOverAGrant) {
    access::AccessControlTables tables;
    const auto grant =
        access::CommandGrant{access::GrantOrigin::local(), {*runtime::LabelPattern::compile("*")}, {}, std::nullopt};
    tables.granted_commands["app.get_name"].push_back(grant);
    tables.refused_commands["app.get_name"].push_back(grant);
    tables.granted_commands["app.get_version"].push_back(grant);
    auto remote_pattern =
        std::make_shared<const access::UrlPattern>(*access::UrlPattern::compile("https://x.example/*"));
    tables.refused_commands["app.get_version"].push_back(
        access::CommandGrant{access::GrantOrigin::remote(remote_pattern), {}, {}, std::nullopt});
    const access::Authority authority(std::move(tables));

    const access::CallSite start{true, local_page, "main", "main"};
    const auto refused = authority.admit("app.get_name", start);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, runtime::ErrorCode::refused);
    // A refusal for other pages does not touch this one.
    EXPECT_TRUE(authority.admit("app.get_version", start));
}

// A default-constructed authority has empty tables: every command is not_granted and no plug-in
// has a global scope.
TEST(AuthorityRefusals, TheDefaultAuthorityRefusesEverything) {
    const access::Authority authority;
    const auto result = authority.admit("opener.open_url", {true, local_page, "main", "main"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, runtime::ErrorCode::not_granted);
    EXPECT_EQ(authority.global_scope("opener"), nullptr);
}

}  // namespace
}  // namespace tavro
