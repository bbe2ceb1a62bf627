#include "tavro/runtime/page_scripts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/test_app.hpp"
#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace tavro::runtime {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string text(std::string_view script) { return std::string(script); }

// The global page scripts of an application built with these plug-ins and the
// page-bridge object on.
std::vector<std::string> built_scripts(Builder builder) {
    auto context = tavro::testing::test_context();
    context.global_page_scripts = global_page_scripts();
    const auto app = tavro::testing::build_app(std::move(builder), std::move(context));
    std::vector<std::string> scripts;
    for (const auto script : *app.context().global_page_scripts) scripts.emplace_back(script);
    return scripts;
}

Builder all_four() {
    Builder builder(fake::make_backend());
    builder.plugin(opener::init(true)).plugin(dialog::init()).plugin(notification::init());
    builder.plugin(updater::PluginBuilder().build());
    return builder;
}

std::string member_line(std::string_view plugin) { return "bridge." + std::string(plugin) + " = Object.freeze(api);"; }

TEST(GlobalPageScripts, TheCoreObjectFirstThenTheFourMembersInOrder) {
    const auto scripts = built_scripts(all_four());
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], core_page_script());
    EXPECT_THAT(scripts[0], HasSubstr("Object.defineProperty(window, '__tavroBridge'"));
    const char* members[] = {"dialog", "notification", "opener", "updater"};
    for (std::size_t i = 1; i < scripts.size(); ++i) {
        EXPECT_THAT(scripts[i], HasSubstr("const bridge = window.__tavroBridge;\n  if (!bridge) return;"));
        EXPECT_THAT(scripts[i], HasSubstr(member_line(members[i - 1])));
    }
}

TEST(GlobalPageScripts, APluginHasAMemberOnlyWhenItIsRegistered) {
    Builder builder(fake::make_backend());
    builder.plugin(notification::init()).plugin(opener::init(false));
    const auto scripts = built_scripts(std::move(builder));
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_THAT(scripts[1], HasSubstr(member_line("notification")));
    EXPECT_THAT(scripts[2], HasSubstr(member_line("opener")));
    for (const auto& script : scripts) {
        EXPECT_THAT(script, Not(HasSubstr("bridge.dialog")));
        EXPECT_THAT(script, Not(HasSubstr("dialog.message")));
        EXPECT_THAT(script, Not(HasSubstr("bridge.updater")));
    }
    EXPECT_EQ(built_scripts(Builder(fake::make_backend())), std::vector<std::string>{text(core_page_script())});
}

TEST(GlobalPageScripts, WithoutThePageBridgeObjectNoPluginAddsAMember) {
    const auto app = tavro::testing::build_app(all_four());
    EXPECT_FALSE(app.context().global_page_scripts);
}

TEST(GlobalPageScripts, TheCoreObjectOffersEveryRuntimeCommand) {
    const auto core = text(core_page_script());
    for (const auto& family : commands::runtime_families) {
        for (const auto& c : commands::names(family)) {
            EXPECT_THAT(core, HasSubstr("\"" + commands::full_name(family.module, c) + "\"")) << c;
        }
    }
    EXPECT_THAT(core, HasSubstr("\"setBadgeCount\":\"window.set_badge_count\""));
    for (const char* plugin : {"dialog.", "notification.", "opener.", "updater."}) {
        EXPECT_THAT(core, Not(HasSubstr(plugin)));
    }
}

TEST(GlobalPageScripts, EachMemberOffersEveryCommandOfItsNamespaceCarriedOutOrNot) {
    const auto scripts = built_scripts(all_four());
    ASSERT_EQ(scripts.size(), 5u);
    const commands::Family families[] = {dialog::page_commands, notification::page_commands, opener::page_commands,
                                         updater::page_commands};
    for (std::size_t i = 0; i < std::size(families); ++i) {
        for (const auto& c : commands::names(families[i])) {
            EXPECT_THAT(scripts[i + 1], HasSubstr("\"" + commands::full_name(families[i].module, c) + "\"")) << c;
        }
    }
    EXPECT_THAT(scripts[3], HasSubstr("\"openPath\":\"opener.open_path\""));
    EXPECT_THAT(scripts[2], HasSubstr("\"listChannels\":\"notification.list_channels\""));
}

TEST(PluginCommands, APluginCarriesOutOnlyCommandsOfItsOwnNamespace) {
    for (const Plugin& plugin :
         {opener::init(true), dialog::init(), notification::init(), updater::PluginBuilder().build()}) {
        ASSERT_TRUE(plugin.page_member) << plugin.name;
        for (const auto& [command, handler] : plugin.commands) {
            const std::string prefix = plugin.name + ".";
            ASSERT_TRUE(command.starts_with(prefix)) << command;
            EXPECT_THAT(plugin.page_member->commands, ::testing::Contains(command.substr(prefix.size()))) << command;
        }
    }
}

TEST(PluginPageScripts, TheOpenerAddsItsLinkHandlingOnlyWhenAskedTo) {
    EXPECT_TRUE(opener::init(false).page_scripts.empty());
    const auto with_links = opener::init(true);
    ASSERT_EQ(with_links.page_scripts.size(), 1u);
    EXPECT_THAT(with_links.page_scripts[0], HasSubstr("window.addEventListener('click'"));
    EXPECT_THAT(with_links.page_scripts[0], HasSubstr("internals.invoke('opener.open_url'"));
}

TEST(PluginPageScripts, DialogAndNotificationReplaceThePagesInterfaces) {
    auto dialog_plugin = dialog::init();
    dialog::add_page_commands(dialog_plugin);
    ASSERT_EQ(dialog_plugin.page_scripts.size(), 1u);
    EXPECT_THAT(dialog_plugin.page_scripts[0], HasSubstr("window.alert = function alert"));
    EXPECT_THAT(dialog_plugin.page_scripts[0], HasSubstr("window.confirm = function confirm"));
    const auto notification_plugin = notification::init();
    ASSERT_EQ(notification_plugin.page_scripts.size(), 1u);
    EXPECT_THAT(notification_plugin.page_scripts[0], HasSubstr("Object.defineProperty(window, 'Notification'"));
}

}  // namespace
}  // namespace tavro::runtime
