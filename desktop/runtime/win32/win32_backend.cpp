// The Windows back-end of this build. The Windows web view is not part of it,
// so there is no event loop and no window: every window operation fails with
// the same error, and a dialog is answered as one that could not be shown.

#include "tavro/runtime/platform.hpp"
#include "tavro/runtime/win32/webview_unavailable.hpp"

namespace tavro::runtime::win32 {

Error webview_unavailable() {
    return Error{ErrorCode::webview_unavailable, "the Windows web view is not available in this build"};
}

namespace {

class Win32Backend final : public Backend {
public:
    Result<int> run_event_loop(std::function<void()>) override {
        return std::unexpected(webview_unavailable());
    }
    void exit_event_loop(int) override {}
    void run_on_main(std::function<void()>) override {}

    Result<void> create_window(const std::shared_ptr<AppState>&, WindowOptions) override {
        return std::unexpected(webview_unavailable());
    }
    Result<void> eval(std::string_view, std::string_view) override {
        return std::unexpected(webview_unavailable());
    }
    void cleanup_before_exit() override {}

    void show_message_dialog(MessageDialogOptions, std::function<void(bool)> on_answer) override { on_answer(false); }
    Result<void> notify(const NotificationOptions&) override {
        return std::unexpected(webview_unavailable());
    }
    Result<void> open_url(std::string_view) override { return std::unexpected(webview_unavailable()); }
    void show_items_in_folder(const std::vector<std::filesystem::path>&, Completion done) override {
        done(std::unexpected(webview_unavailable()));
    }
    void set_badge_count(std::string_view, std::optional<std::int64_t>, Completion done) override {
        done(std::unexpected(webview_unavailable()));
    }
};

}  // namespace
}  // namespace tavro::runtime::win32

namespace tavro::runtime::platform {

std::unique_ptr<Backend> make_backend(const AppContext&) { return std::make_unique<win32::Win32Backend>(); }

}  // namespace tavro::runtime::platform
