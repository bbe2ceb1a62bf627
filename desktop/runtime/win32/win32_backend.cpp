// The Windows back-end of this build. The Windows web view is not part of it,
// so there is no event loop and no window: every window operation fails with
// the same error, and a dialog is answered as one that could not be shown.
// The operations of Windows itself are all there.

#include "tavro/runtime/win32/backend.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/webview_unavailable.hpp"

namespace tavro::runtime::win32 {

Error webview_unavailable() {
    return Error{ErrorCode::webview_unavailable, "the Windows web view is not available in this build"};
}

namespace {

class Win32Backend final : public Backend {
public:
    Result<int> run_event_loop(const AppContext&, std::function<void()>) override {
        return std::unexpected(webview_unavailable());
    }
    void exit_event_loop(int) override {}
    void run_on_main(std::function<void()>) override {}

    Result<void> create_window(const std::shared_ptr<AppState>&, WindowOptions) override {
        return std::unexpected(webview_unavailable());
    }
    Result<void> eval(std::string_view, std::string_view) override { return std::unexpected(webview_unavailable()); }
    void cleanup_before_exit() override {}

    void show_message_dialog(MessageDialogOptions, std::function<void(bool)> on_answer) override { on_answer(false); }
    Result<void> notify(const NotificationOptions&) override { return std::unexpected(webview_unavailable()); }
    Result<void> open_url(std::string_view) override { return std::unexpected(webview_unavailable()); }
    void show_items_in_folder(const std::vector<std::filesystem::path>&, Completion done) override {
        done(std::unexpected(webview_unavailable()));
    }
    void set_badge_count(std::string_view, std::optional<std::int64_t>, Completion done) override {
        done(std::unexpected(webview_unavailable()));
    }

    std::vector<std::string> preferred_ui_languages() const override { return win32::preferred_ui_languages(); }
    Result<std::filesystem::path> downloads_dir() const override { return win32::downloads_dir(); }
    std::optional<IconImage> load_default_window_icon() const override { return win32::load_default_window_icon(); }
    std::vector<std::string> process_arguments() const override { return win32::process_arguments(); }
    [[noreturn]] void restart_process() const override { win32::restart_process(); }
    Result<std::filesystem::path> temp_dir() const override { return win32::temp_dir(); }
    Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) const override {
        return win32::start_installer(file, parameters);
    }
    BuildTarget build_target() const override { return win32::build_target(); }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace tavro::runtime::win32
