/*
 * Tests the dialog plugin's message builder against the fake backend.
 * fake::settings().answer_dialog decides which button is pressed, and fake::record().dialogs keeps
 * each dialog shown. app_with_dialogs registers the plugin from init. dialog(app) looks up its
 * service and returns a Result, which is an error when the plugin is absent.
 */
#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/plugins/dialog.hpp"

namespace tavro::runtime::dialog {
namespace {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    AppHandle app_with_dialogs() {
        Builder builder(fake::make_backend());
        builder.plugin(init());
        return testing::build_app(std::move(builder));
    }
};

TEST_F(DialogTest, BlockingShowAnswersTrueOnlyForTheFirstButton) {
    auto app = app_with_dialogs();
    for (bool first : {true, false}) {
        // Returning true stands for pressing the first button, so blocking_show must give back the
        // same value.
        fake::settings().answer_dialog = [first](const MessageDialogOptions&) { return first; };
        auto builder = (*dialog(app))->message(app, "Install it now?");
        builder.title("Update available").buttons("Install", "Later");
        EXPECT_EQ(builder.blocking_show(), Result<bool>(first));
    }
    auto l = fake::lock();
    ASSERT_EQ(fake::record().dialogs.size(), 2u);
    // Only the first dialog is checked. kind is info although no kind was set.
    const auto& shown = fake::record().dialogs.front();
    EXPECT_EQ(shown.title, "Update available");
    EXPECT_EQ(shown.message, "Install it now?");
    EXPECT_EQ(shown.kind, MessageDialogOptions::Kind::info);
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Install", "Later"}));
}

TEST_F(DialogTest, TheDefaultTitleIsThePackageName) {
    auto app = app_with_dialogs();
    EXPECT_EQ((*dialog(app))->message(app, "x").options().title, "Tavro");
}

TEST_F(DialogTest, AMissingPluginIsAnInternalError) {
    auto app = testing::build_app(Builder(fake::make_backend()));
    const auto service = dialog(app);
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error().code, ErrorCode::internal);
}

TEST_F(DialogTest, ARequestDroppedWithoutAnswerIsAnInternalError) {
    auto app = app_with_dialogs();
    // drop_main_thread_work discards work sent to the main thread. The Reply is never answered, so
    // blocking_show gets an internal error instead of waiting forever.
    fake::settings().drop_main_thread_work = true;
    auto builder = (*dialog(app))->message(app, "x");
    const auto answer = builder.blocking_show();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::internal);
}

}  // namespace
}  // namespace tavro::runtime::dialog
