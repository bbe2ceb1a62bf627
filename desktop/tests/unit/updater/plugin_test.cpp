/*
 * Tests the updater plugin: its registered name, how read_plugin_settings accepts or refuses
 * endpoints and pubkey, and when updater() hands out an updater for an app built with the test
 * helpers. It also checks the engine configuration that plugin_engine_config derives from the
 * package and the fake back-end's build target.
 */
#include <gtest/gtest.h>

#include "tavro/runtime/updater/engine.hpp"
#include "tavro/runtime/updater/plugin_settings.hpp"
#include "tavro/runtime/updater/updater.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;
using namespace tavro::runtime::updater;
using tavro::updater_test::build_app;
using tavro::updater_test::test_context;

// A single https endpoint plus a pubkey, the smallest settings that every check here accepts.
const json good_settings = {{"endpoints", {"https://tavro.example/desktop/latest.json"}}, {"pubkey", "a2V5"}};

TEST(UpdaterPlugin, IsNamedUpdaterAndHasNoPageCommands) {
    const auto plugin = PluginBuilder().build();
    EXPECT_EQ(plugin.name, "updater");
    EXPECT_TRUE(plugin.commands.empty());
}

TEST(UpdaterPlugin, ReadsItsSettings) {
    const auto settings = read_plugin_settings(good_settings);
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://tavro.example/desktop/latest.json"});
    EXPECT_EQ(settings->pubkey, "a2V5");
}

TEST(UpdaterPlugin, RefusesEndpointsThatAreNotHttps) {
    for (const char* endpoint : {"http://tavro.example/latest.json", "ftp://tavro.example/latest.json",
                                 "file:///etc/latest.json", "latest.json"}) {
        // The bad endpoint comes after a good one, so every listed endpoint must be checked, not
        // only the first.
        const json settings = {{"endpoints", {"https://tavro.example/a.json", endpoint}}, {"pubkey", "a2V5"}};
        EXPECT_FALSE(read_plugin_settings(settings).has_value()) << endpoint;
        // The same refusal must also stop building the whole app, and its message must name the
        // updater.
        const auto app = build_app(test_context(settings));
        ASSERT_FALSE(app.has_value()) << endpoint;
        EXPECT_NE(app.error().message.find("updater"), std::string::npos);
    }
}

TEST(UpdaterPlugin, RefusesMalformedSettings) {
    // Refused in turn: a top-level array, endpoints given as a single string, endpoints holding a
    // number, and empty endpoints with no pubkey.
    for (const json& settings : {json::array(), json{{"endpoints", "https://a.example/"}, {"pubkey", "k"}},
                                 json{{"endpoints", {1}}, {"pubkey", "k"}}, json{{"endpoints", json::array()}}}) {
        EXPECT_FALSE(read_plugin_settings(settings).has_value()) << settings.dump();
    }
}

TEST(UpdaterPlugin, HandsOutNoUpdaterWithoutEndpoints) {
    // Empty or missing endpoints still let the app build; only asking for an updater fails, with
    // empty_endpoints as the code.
    for (const json& settings : {json{{"endpoints", json::array()}, {"pubkey", "k"}}, json{{"pubkey", "k"}}}) {
        const auto app = build_app(test_context(settings));
        ASSERT_TRUE(app.has_value()) << app.error().message;
        const auto made = updater(*app);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().code, tavro::runtime::ErrorCode::empty_endpoints);
    }
}

TEST(UpdaterPlugin, HandsOutNoUpdaterWhenNotRegistered) {
    // Without the plugin registered, updater() gives an error even when the settings are good.
    const auto app = build_app(test_context(good_settings), /*with_updater=*/false);
    ASSERT_TRUE(app.has_value());
    EXPECT_FALSE(updater(*app).has_value());
}

TEST(UpdaterPlugin, HandsOutAFreshUpdaterForThePackage) {
    const auto app = build_app(test_context(good_settings));
    ASSERT_TRUE(app.has_value()) << app.error().message;
    EXPECT_TRUE(updater(*app).has_value());

    // The expected values come from the test package (version 0.1.1, name Tavro) and the fake
    // back-end; 256u * 1024 caps a manifest at 262144 bytes, the stall limit is 120 seconds, and
    // downloads must keep at least 1024 bytes per second.
    const auto config = plugin_engine_config({"https://tavro.example/desktop/latest.json"}, "a2V5",
                                             app->context().package, app->backend().build_target());
    EXPECT_EQ(config.current_version.to_string(), "0.1.1");
    EXPECT_EQ(config.app_name, "Tavro");
    EXPECT_EQ(config.target.os, "windows");  // the fake back-end's target
    EXPECT_EQ(config.target.installer_kind, "nsis");
    EXPECT_TRUE(config.headers.empty());
    EXPECT_EQ(config.install_mode, InstallMode::passive);
    EXPECT_TRUE(config.installer_arguments.empty());
    EXPECT_FALSE(config.client.trusted_ca_file.has_value());
    EXPECT_EQ(config.client.limits.stall_limit, std::chrono::seconds(120));
    EXPECT_EQ(config.max_manifest_size, 256u * 1024);
    EXPECT_EQ(config.max_installer_size, max_installer_size);
    EXPECT_EQ(config.download_minimum_rate.bytes_per_second, 1024u);
}

}  // namespace
