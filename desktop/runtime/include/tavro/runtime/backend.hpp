#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/context.hpp"
#include "tavro/runtime/error.hpp"
#include "tavro/runtime/window.hpp"

namespace tavro::runtime {

struct AppState;

// A native message dialog.
struct MessageDialogOptions {
    enum class Kind { info, warning, error };
    std::string title;
    std::string message;
    Kind kind = Kind::info;
    std::vector<std::string> buttons;  // one or two labels; the first answers true
};

// A desktop notification.
struct NotificationOptions {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> icon;
};

// Operating system, architecture and installer kind of this build, and
// whether this platform can start an installer of any kind at all.
struct BuildTarget {
    std::string_view os;
    std::string_view arch;
    std::optional<std::string_view> installer_kind;
    bool starts_installers;
};

// The platform under the runtime: the window system and web view, and the
// operating system's operations that the runtime and the program use. One per
// application, made by the program's entry and handed to the builder. Window,
// web-view and desktop calls are made on the main thread (run_on_main from
// any thread), and none of them waits for another process: what the desktop
// answers later comes to a callback. The operations of the operating system
// below them may be called from any thread.
class Backend {
public:
    // The outcome of an operation that another process answers; called once,
    // on the main thread, at once where there is nothing to wait for.
    using Completion = std::function<void(Result<void>)>;

    virtual ~Backend() = default;

    // Runs the event loop on the calling thread; calls on_ready once, from the
    // loop, when it is ready. Returns the loop's exit code, or an error when
    // the window system cannot be started. The context is the application's,
    // and outlives the back-end.
    virtual Result<int> run_event_loop(const AppContext& context, std::function<void()> on_ready) = 0;
    // Asks the loop to end with this exit code.
    virtual void exit_event_loop(int code) = 0;
    // Queues work for the main thread. Safe from any thread.
    virtual void run_on_main(std::function<void()> work) = 0;

    virtual Result<void> create_window(const std::shared_ptr<AppState>& app, WindowOptions options) = 0;
    virtual Result<void> eval(std::string_view label, std::string_view script) = 0;
    // Releases what must go before the process ends; the windows stay open.
    virtual void cleanup_before_exit() = 0;

    // Shows a dialog without an owner window; on_answer runs on the main thread.
    virtual void show_message_dialog(MessageDialogOptions options, std::function<void(bool)> on_answer) = 0;
    virtual Result<void> notify(const NotificationOptions& options) = 0;
    virtual Result<void> open_url(std::string_view url) = 0;
    // Shows the items selected in their folder, or opens the folder of the
    // first one where no file manager does so.
    virtual void show_items_in_folder(const std::vector<std::filesystem::path>& paths, Completion done) = 0;
    virtual void set_badge_count(std::string_view label, std::optional<std::int64_t> count, Completion done) = 0;

    // The user's preferred UI languages as language tags ("de-DE"), most preferred first.
    [[nodiscard]] virtual std::vector<std::string> preferred_ui_languages() const = 0;
    // The user's Downloads folder; fails when it is not defined or does not exist.
    [[nodiscard]] virtual Result<std::filesystem::path> downloads_dir() const = 0;
    // The default window icon, loaded from the program's own resources.
    [[nodiscard]] virtual std::optional<IconImage> load_default_window_icon() const = 0;
    // The arguments the process was started with, the program's own path first.
    [[nodiscard]] virtual std::vector<std::string> process_arguments() const = 0;
    // Ends the process and starts the program anew with the same arguments.
    [[noreturn]] virtual void restart_process() const = 0;
    // The user's temporary folder, an absolute path; fails when the system names none.
    [[nodiscard]] virtual Result<std::filesystem::path> temp_dir() const = 0;
    // Starts an installer with its parameters (a Windows program; fails where
    // the build target starts no installers).
    virtual Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) const = 0;
    [[nodiscard]] virtual BuildTarget build_target() const = 0;
};

}  // namespace tavro::runtime
