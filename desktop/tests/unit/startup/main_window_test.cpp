/*
 * Tests that setup_main_window opens its one window on the fake back-end with the expected label,
 * page, size and page scripts, and that it starts the update check only when the window is built.
 * An updater plug-in stands in for the real one: its engine signals when its first check begins
 * and then holds that check forever, so the test can see whether the update task ran without any
 * network. SetUp clears the fake's record and builds the app with that plug-in. Each test arms the
 * signal with first_check before calling setup_main_window, then reads the fake's record under its
 * lock.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/test_app.hpp"
#include "tavro/build_settings.hpp"
#include "tavro/main_window.hpp"
#include "tavro/page_scripts.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/state.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace tavro {
namespace {

using runtime::updater::Update;

// A self-update plug-in that tells when its first check starts, then holds it.
struct HeldChecks final : runtime::updater::UpdaterEngine {
    // Set by first_check and consumed by the first check. A second set_value on the same promise
    // would throw, so only one check may use it.
    std::shared_ptr<std::promise<void>> started;
    runtime::Result<std::optional<Update>> check() override {
        // The exchange empties the field before signalling, so a later check finds it null and
        // does not touch the promise again.
        if (started) std::exchange(started, nullptr)->set_value();
        // The temporary promise lives until the end of the full expression, so the wait never sees
        // a broken promise and never returns. The check stays held for the rest of the process.
        std::promise<void>().get_future().wait();  // never answers
        return std::nullopt;
    }
    // No test here downloads, so this reports success without doing anything.
    runtime::Result<void> download_and_install(const Update&, const Update::OnChunk&,
                                               const Update::OnFinish&) override {
        return {};
    }
};

// Every updater it makes shares the one engine, so a promise armed through service_->engine
// reaches whichever updater the app creates.
struct HeldUpdaterService final : runtime::updater::UpdaterService {
    std::shared_ptr<HeldChecks> engine = std::make_shared<HeldChecks>();
    runtime::Result<runtime::updater::Updater> make_updater(const runtime::AppHandle&) override {
        return runtime::updater::Updater(engine);
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before the build, so the record afterwards holds only this test's windows and
        // events.
        runtime::fake::reset();
        runtime::Builder builder(runtime::fake::make_backend());
        // The init lambda captures this and hands out service_. service_ is declared before app_,
        // so members are destroyed in reverse order, app_ first, and the service outlives the app
        // that refers to it.
        builder.plugin(
            runtime::Plugin{.name = "updater",
                            .init = [this](runtime::App&, const nlohmann::json&)
                                -> runtime::Result<std::shared_ptr<runtime::PluginService>> { return service_; },
                            .page_scripts = {},
                            .commands = {},
                            .page_member = std::nullopt});
        app_.emplace(testing::build_app(std::move(builder)));
    }

    // Must be called before setup_main_window, or a check started during setup finds no promise
    // and is never reported.
    std::future<void> first_check() {
        auto started = std::make_shared<std::promise<void>>();
        service_->engine->started = started;
        return started->get_future();
    }

    std::shared_ptr<HeldUpdaterService> service_ = std::make_shared<HeldUpdaterService>();
    std::optional<runtime::AppHandle> app_;
};

TEST_F(MainWindowTest, OpensTheOneWindowOnTheStartPageWithBothPageScripts) {
    auto checked = first_check();
    runtime::App app(app_->state());
    ASSERT_TRUE(setup_main_window(app));

    // The fake's record is shared with back-end threads, so it is read under the fake's lock.
    auto l = runtime::fake::lock();
    ASSERT_EQ(runtime::fake::record().windows.size(), 1u);
    const auto& window = runtime::fake::record().windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url.kind, runtime::WebviewUrl::Kind::app);
    EXPECT_EQ(window.url.value, "index.html");
    EXPECT_EQ(window.title, settings::product_name);
    EXPECT_EQ(window.width, 1400.0);
    EXPECT_EQ(window.height, 900.0);
    ASSERT_TRUE(window.min_size);
    EXPECT_EQ(*window.min_size, (std::pair{960.0, 640.0}));
    ASSERT_EQ(window.init_scripts.size(), 2u);
    EXPECT_EQ(window.init_scripts[0], offline_page_script);
    EXPECT_EQ(window.init_scripts[1], download_page_script);
    EXPECT_TRUE(window.on_download);
    // The lock is released before waiting on the check, which runs on another thread.
    l.unlock();

    // The update service starts once the window is built, without a wait.
    EXPECT_EQ(checked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(MainWindowTest, AWindowThatCannotBeBuiltIsTheHooksErrorAndStartsNoUpdateTask) {
    auto checked = first_check();
    // With window_error set, the fake's window build fails with that error, and setup_main_window
    // must pass the error's code through unchanged.
    runtime::fake::settings().window_error = runtime::Error{runtime::ErrorCode::webview_build, "no web view"};
    runtime::App app(app_->state());
    auto result = setup_main_window(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, runtime::ErrorCode::webview_build);
    // A zero wait only polls: the check has not started by the time setup returned its error.
    EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
}

}  // namespace
}  // namespace tavro
