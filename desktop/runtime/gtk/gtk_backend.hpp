#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gobject_ptr.hpp"
#include "session_bus.hpp"
#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/context.hpp"

namespace tavro::runtime::gtk {

class GtkBackend;

// The local pages' scheme and host: tavro://localhost/index.html.
inline constexpr char local_scheme[] = "tavro";
inline constexpr char local_host[] = "localhost";

// What maps a window once its first document is there: the view's signal
// handlers and the guard's timeout, all gone once the window is shown.
struct FirstShow {
    gulong committed = 0;
    gulong failed = 0;
    gulong ended = 0;
    guint guard = 0;
};

// A window that a page of a native window opened: a hidden view, related to
// the opener's, that lives until it learns where the page sends it.
struct HiddenWindow {
    HiddenWindow() = default;
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    ~HiddenWindow();

    GtkBackend* backend = nullptr;
    std::string opener_label;
    std::string opener_origin;  // the serialized origin of the opener's document when it opened this one
    GObjectPtr<WebKitWebView> view;
    bool learned = false;
    guint guard = 0;
};

// One native window with its web view.
struct NativeWindow {
    std::string label;
    GtkWidget* window = nullptr;        // owned by GTK while it is shown
    WebKitWebView* web_view = nullptr;  // owned by the window
    DownloadHandler on_download;
    std::pair<int, int> min_size{0, 0};
    FirstShow first_show;
    std::vector<std::unique_ptr<HiddenWindow>> hidden;  // windows its pages opened
};

class GtkBackend final : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    Result<int> run_event_loop(const AppContext& context, std::function<void()> on_ready) override;
    void exit_event_loop(int code) override;
    void run_on_main(std::function<void()> work) override;

    Result<void> create_window(const std::shared_ptr<AppState>& app, WindowOptions options) override;
    Result<void> eval(std::string_view label, std::string_view script) override;
    void cleanup_before_exit() override;

    void show_message_dialog(MessageDialogOptions options, std::function<void(bool)> on_answer) override;
    Result<void> notify(const NotificationOptions& options) override;
    Result<void> open_url(std::string_view url) override;
    void show_items_in_folder(const std::vector<std::filesystem::path>& paths, Completion done) override;
    void set_badge_count(std::string_view label, std::optional<std::int64_t> count, Completion done) override;

    std::vector<std::string> preferred_ui_languages() const override;
    Result<std::filesystem::path> downloads_dir() const override;
    std::optional<IconImage> load_default_window_icon() const override;
    std::vector<std::string> process_arguments() const override;
    [[noreturn]] void restart_process() const override;
    Result<std::filesystem::path> temp_dir() const override;
    Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) const override;
    BuildTarget build_target() const override;

    // The window of a web view, or null.
    NativeWindow* window_of(WebKitWebView* view);
    // The window of a label, or null.
    NativeWindow* window_named(const std::string& label);
    [[nodiscard]] std::shared_ptr<AppState> app() const { return app_.lock(); }
    // The application's context; there once the event loop runs.
    [[nodiscard]] const AppContext& context() const { return *context_; }

private:
    WebKitWebContext* web_context();
    WebKitWebView* make_web_view(const AppState& app, const std::vector<std::string>& init_scripts);
    void make_window(NativeWindow& native, const WindowOptions& options);
    GObjectPtr<GAppLaunchContext> launch_context() const;
    void window_destroyed(GtkWidget* window);

    const AppContext* context_ = nullptr;
    const bool gpu_;                            // a GPU render node: the engine's own compositing, GDK's GL
    std::vector<std::string> environment_set_;  // variables this program set for its own start
    SessionBus session_bus_;                    // the accessibility bus was asked for on it
    std::weak_ptr<AppState> app_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
    int exit_code_ = 0;
    bool running_ = false;
    bool notifications_ready_ = false;
};

// What every message from a document through the web process extension
// carries: the document's serialized security origin, whether its frame is
// the main frame, and the message's text. The texts live as long as the
// message; nothing when the parameters are not of that form.
struct DocumentMessage {
    const gchar* origin = nullptr;
    bool main_frame = false;
    const gchar* text = nullptr;
};
std::optional<DocumentMessage> document_message_of(WebKitUserMessage* message);

// The serialized origin of an address, empty when it has none; a blob
// address has the origin of the address it holds.
std::string origin_of_address(std::string_view address);

// Downloads the address as the view's page would; the window's download
// handler places it and the page's toasts report it.
void download_for_page(WebKitWebView* view, GtkBackend& backend, std::string address);

// Runs a page command as a document of the origin in the window labelled so
// would send it, through the same admission; its answer is dropped.
void send_command_as(GtkBackend& backend, const std::string& origin, const std::string& label, std::string name,
                     nlohmann::json args);

// Pieces kept in files of their own.
void register_local_scheme(WebKitWebContext* context, GtkBackend& backend);
void attach_new_windows(WebKitWebView* view, GtkBackend& backend);
void attach_downloads(WebKitWebContext* context, GtkBackend& backend);
void attach_download_requests(WebKitWebView* view, GtkBackend& backend);
void attach_page_bridge(WebKitWebView* view, GtkBackend& backend);

}  // namespace tavro::runtime::gtk
