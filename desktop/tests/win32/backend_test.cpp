// The Windows back-end of this build has no web view: the application cannot
// run, and every window operation says why.

#include <gtest/gtest.h>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/win32/backend.hpp"
#include "tavro/runtime/win32/webview_unavailable.hpp"

namespace tavro::runtime::win32 {
namespace {

// An empty type boxed as the assets; the operations below ignore its pointer.
struct NoAssets {};

// These operations find and list nothing, so the build needs no real assets.
const AssetOps no_asset_ops{
    .prepare = [](const void*, App&) {},
    .lookup = [](const void*, std::string_view) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; },
    .iterate = [](const void*) { return std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>{}; },
    .page_hashes = [](const void*, std::string_view) { return std::vector<HashSource>{}; },
};

// Default config and package; only the assets are given.
AppContext empty_context() {
    return AppContext{
        .config = {},
        .package = {},
        .icon_bytes = std::nullopt,
        .default_window_icon = std::nullopt,
        .access_control = {},
        .assets = Assets::boxed(NoAssets{}, no_asset_ops),
        .global_page_scripts = std::nullopt,
    };
}

// An ASSERT inside a helper returns only from the helper, so the caller carries on after a
// failure.
void expect_unavailable(const Result<void>& result) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::webview_unavailable);
}

TEST(Win32Backend, TheApplicationStopsWithTheUnavailableWebView) {
    bool set_up = false;
    Builder builder(win32::make_backend());
    // The hook records whether it ran. The test expects it not to, which shows the failure comes
    // before setup.
    builder.setup([&](App&) -> Result<void> {
        set_up = true;
        return {};
    });
    // build_and_run hands back the Error that stopped the application.
    const Error error = std::move(builder).build_and_run(empty_context());
    EXPECT_EQ(error.code, ErrorCode::webview_unavailable);
    EXPECT_EQ(error.message, "the Windows web view is not available in this build");
    EXPECT_FALSE(set_up);
}

TEST(Win32Backend, EveryWindowOperationFailsWithTheSameError) {
    const auto backend = win32::make_backend();
    // The calls that answer directly return a Result; empty options and a nullptr are enough for
    // this expectation.
    expect_unavailable(backend->create_window(nullptr, WindowOptions{}));
    expect_unavailable(backend->eval("main", "1"));
    expect_unavailable(backend->notify(NotificationOptions{}));
    expect_unavailable(backend->open_url("https://example.com/"));
    // The callback forms must answer before they return, which the size check right after them
    // proves.
    std::vector<Result<void>> answers;
    const auto keep = [&](Result<void> answer) { answers.push_back(std::move(answer)); };
    backend->show_items_in_folder({"C:\\x"}, keep);
    backend->set_badge_count("main", 1, keep);
    ASSERT_EQ(answers.size(), 2u) << "answered at once";
    for (const auto& answer : answers) expect_unavailable(answer);
    bool answered = false;
    // Starts as true so that only an answer of no passes.
    bool answer = true;
    backend->show_message_dialog(MessageDialogOptions{}, [&](bool yes) {
        answered = true;
        answer = yes;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer) << "a dialog that cannot be shown answers no";
}

}  // namespace
}  // namespace tavro::runtime::win32
