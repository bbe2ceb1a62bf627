#include "tavro/runtime/page_scripts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/plugins/notification.hpp"
#include "tavro/runtime/plugins/opener.hpp"

namespace tavro::runtime {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string text(std::string_view script) { return std::string(script); }

TEST(GlobalPageScripts, TheCoreObjectFirstThenTheFourMembersInOrder) {
    const auto scripts = global_page_scripts();
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], core_page_script());
    EXPECT_THAT(text(scripts[0]), HasSubstr("Object.defineProperty(window, '__tavroBridge'"));
    const char* members[] = {"dialog", "notification", "opener", "updater"};
    for (std::size_t i = 1; i < scripts.size(); ++i) {
        EXPECT_THAT(text(scripts[i]), HasSubstr("const bridge = window.__tavroBridge;\n  if (!bridge) return;"));
        EXPECT_THAT(text(scripts[i]), HasSubstr(std::string("bridge.") + members[i - 1] + " = Object.freeze(api);"));
    }
    EXPECT_EQ(scripts[1], dialog::page_script());
    EXPECT_EQ(scripts[4], updater::page_script());
}

TEST(GlobalPageScripts, TheCoreObjectOffersEveryRuntimeCommand) {
    const auto core = text(core_page_script());
    for (const auto& family : commands::runtime_families) {
        for (const auto* list : {&family.defaults, &family.others}) {
            for (const auto c : *list) {
                EXPECT_THAT(core, HasSubstr("\"" + commands::full_name(family.module, c) + "\"")) << c;
            }
        }
    }
    EXPECT_THAT(core, HasSubstr("\"setBadgeCount\":\"window.set_badge_count\""));
    EXPECT_THAT(core, Not(HasSubstr("opener.")));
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
