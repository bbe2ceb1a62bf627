/*
 * Tests Builder against the fake backend. It covers plugin registration order and replacement by
 * name, the setup hook, and plugin init with settings from the config. It also checks that command
 * clashes are found before any plugin is initialised, and how build_and_run reports a hook error
 * or exits. fake::reset clears state shared between tests. fake::settings steers the fake, and
 * fake::record, read under fake::lock, shows what happened.
 */
#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {
namespace {

class BuilderTest : public ::testing::Test {
protected:
    // The fake's state is process-wide, so it is reset before each test; otherwise settings such
    // as loop_exit_code would carry over.
    void SetUp() override { fake::reset(); }
};

Plugin named(std::string name, std::vector<std::string>* log = nullptr) {
    Plugin plugin;
    plugin.name = name;
    plugin.init = [name, log](App&, const nlohmann::json& settings) -> Result<std::shared_ptr<PluginService>> {
        if (log) log->push_back(name + (settings.is_null() ? "" : " " + settings.dump()));
        return std::make_shared<PluginService>();
    };
    return plugin;
}

TEST_F(BuilderTest, KeepsPluginsInRegistrationOrderAndReplacesARepeatedName) {
    Builder builder(fake::make_backend());
    builder.plugin(named("opener")).plugin(named("dialog")).plugin(named("notification")).plugin(named("updater"));
    EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"opener", "dialog", "notification", "updater"}));

    builder.plugin(named("dialog"));
    // Registering "dialog" again removes the old entry and appends the new one, so it moves to the
    // end instead of keeping its slot.
    EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"opener", "notification", "updater", "dialog"}));
}

TEST_F(BuilderTest, StartsWithNoPluginsAndTheDefaultHook) {
    Builder builder(fake::make_backend());
    EXPECT_TRUE(builder.plugin_names().empty());
    // A fresh builder reports no hook; has_setup_hook turns true only after setup is called.
    EXPECT_FALSE(builder.has_setup_hook());
    builder.setup([](App&) -> Result<void> { return {}; });
    EXPECT_TRUE(builder.has_setup_hook());
}

TEST_F(BuilderTest, InitialisesPluginsInOrderWithTheirSettings) {
    std::vector<std::string> log;
    Builder builder(fake::make_backend());
    builder.plugin(named("opener", &log)).plugin(named("updater", &log));
    auto context = testing::test_context();
    // Only updater gets settings. opener receives null JSON, so its log entry is its bare name.
    context.config.plugin_settings.emplace("updater", nlohmann::json{{"endpoints", {"https://x"}}});
    auto app = testing::build_app(std::move(builder), std::move(context));
    EXPECT_EQ(log, (std::vector<std::string>{"opener", R"(updater {"endpoints":["https://x"]})"}));
    EXPECT_NE(app.service("updater"), nullptr);
    // A name with no registered plugin gives a null service, not an error.
    EXPECT_EQ(app.service("dialog"), nullptr);
}

TEST_F(BuilderTest, APluginThatFailsToInitialiseFailsTheBuild) {
    Plugin failing = named("updater");
    failing.init = [](App&, const nlohmann::json&) -> Result<std::shared_ptr<PluginService>> {
        return std::unexpected(Error{ErrorCode::config, "endpoint is not https"});
    };
    Builder builder(fake::make_backend());
    builder.plugin(std::move(failing));
    auto built = std::move(builder).build(testing::test_context());
    ASSERT_FALSE(built);
    // The plugin's config error is wrapped as plugin_initialization, and its text is kept inside
    // the new message.
    EXPECT_EQ(built.error().code, ErrorCode::plugin_initialization);
    EXPECT_NE(built.error().message.find("endpoint is not https"), std::string::npos);
}

async_runtime::Task<CommandResult> answer_null(const CommandContext&, const nlohmann::json&) {
    co_return nlohmann::json();
}

// A plug-in that carries out the given commands.
Plugin carrying(std::string name, std::vector<std::string> commands, std::vector<std::string>* log) {
    Plugin plugin = named(name, log);
    // commands is taken by value, so its strings can be moved into the plugin's map.
    for (auto& command : commands) plugin.commands.emplace(std::move(command), answer_null);
    return plugin;
}

struct ClashCase {
    const char* description;
    std::vector<Plugin> plugins;
    const char* message;
};

// The message names the later plugin first and then the owner that registered the command before
// it. Runtime commands such as app.get_version count as owned. log stays empty in both cases, so
// no init ran before the clash was found.
TEST_F(BuilderTest, ACommandThatTwoOwnersCarryOutIsRefusedBeforeAnyPluginIsSetUp) {
    std::vector<std::string> log;
    const ClashCase cases[] = {
        {"two plug-ins",
         {carrying("notification", {"notification.notify"}, &log),
          carrying("toasts", {"toasts.show", "notification.notify"}, &log)},
         "the plug-in toasts registers the command notification.notify, which the plug-in notification carries out"},
        {"a plug-in and the runtime",
         {carrying("version", {"app.get_version"}, &log)},
         "the plug-in version registers the command app.get_version, which the runtime carries out"},
    };
    for (const auto& c : cases) {
        Builder builder(fake::make_backend());
        for (const auto& plugin : c.plugins) builder.plugin(plugin);
        auto built = std::move(builder).build(testing::test_context());
        ASSERT_FALSE(built) << c.description;
        EXPECT_EQ(built.error().code, ErrorCode::command_already_registered) << c.description;
        EXPECT_EQ(built.error().message, c.message) << c.description;
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(BuilderTest, APluginRegisteredAgainUnderItsNameOwnsItsCommandsOnce) {
    Builder builder(fake::make_backend());
    builder.plugin(carrying("notification", {"notification.notify"}, nullptr));
    // The second registration replaces the first, so notification.notify is not counted as
    // clashing with itself, and both commands map to "notification".
    builder.plugin(carrying("notification", {"notification.notify", "notification.show"}, nullptr));
    auto app = testing::build_app(std::move(builder));
    const auto& commands = app.state()->commands;
    EXPECT_EQ(commands.at("notification.notify").first, "notification");
    EXPECT_EQ(commands.at("notification.show").first, "notification");
}

TEST_F(BuilderTest, ASetupHookErrorStopsTheLoopAndComesBackAsAnError) {
    int calls = 0;
    Builder builder(fake::make_backend());
    builder.setup([&](App&) -> Result<void> {
        ++calls;
        return std::unexpected(Error{ErrorCode::webview_build, "no web view"});
    });
    ::testing::internal::CaptureStderr();
    // The hook runs once. Its error is written to stderr, and the returned error has the code
    // setup.
    const Error error = std::move(builder).build_and_run(testing::test_context());
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error.code, ErrorCode::setup);
    EXPECT_NE(report.find("WebviewBuild(\"no web view\")"), std::string::npos) << report;
    // The lock is held while the shared record is read.
    auto l = fake::lock();
    // The last event shows the loop was told to exit with code 1.
    EXPECT_EQ(fake::record().events.back(), "exit_event_loop 1");
}

TEST_F(BuilderTest, AGoodRunEndsTheProcessWithTheLoopsExitCode) {
    // EXPECT_EXIT runs the block in a child process, because a good run ends the process with the
    // loop's exit code, 7 here. The settings change stays in the child.
    EXPECT_EXIT(
        {
            fake::settings().loop_exit_code = 7;
            Builder builder(fake::make_backend());
            (void)std::move(builder).build_and_run(testing::test_context());
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace tavro::runtime
