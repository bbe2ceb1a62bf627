/*
 * Implements a scripted back-end for tests: each call appends a line to the shared Record and
 * answers from the shared Settings, both process-wide statics reached through settings(), record()
 * and lock(). Tests fill Settings before starting the code under test and read Record afterwards;
 * reset() restores both. The TAVRO_FAKE_SCENARIO environment variable lets a child process make
 * the event loop, window creation or context build fail without any Settings. Callbacks from tests
 * (on_ready, main-thread work, dialog answers, held completions) run after the lock is released,
 * since the mutex is not recursive and they may reach the fake again.
 */
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tavro/runtime/fake/fake.hpp"

namespace tavro::runtime::fake {
namespace {

// A program linked with the fake back-end (the start-up tests run one as a
// child process) takes its scenario from the environment.
std::string_view scenario() {
    // Read on every call, so the scenario is never cached; an unset variable yields an empty view
    // that equals none of the scenario names.
    const char* value = std::getenv("TAVRO_FAKE_SCENARIO");
    return value ? value : "";
}

// Function-local statics are built on first use, so code in other translation units may reach them
// during its own static initialisation.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

Settings& settings_storage() {
    static Settings s;
    return s;
}

Record& record_storage() {
    static Record r;
    return r;
}

class FakeBackend final : public Backend {
public:
    Result<int> run_event_loop(const AppContext&, std::function<void()> on_ready) override {
        note("run_event_loop");
        // The scenario check comes before on_ready, so the ready callback never runs when the loop
        // fails.
        if (scenario() == "loop-fails") return std::unexpected(Error{ErrorCode::event_loop, "cannot open the display"});
        on_ready();
        // An exit_event_loop call made from inside on_ready takes precedence: exit_event_loop(3)
        // there makes this return 3 even when loop_exit_code is 0.
        return exit_code_ ? *exit_code_ : settings().loop_exit_code;
    }

    void exit_event_loop(int code) override {
        note("exit_event_loop " + std::to_string(code));
        exit_code_ = code;
    }

    void run_on_main(std::function<void()> work) override {
        bool drop = false;
        {
            auto l = lock();
            record().events.push_back("run_on_main");
            drop = settings().drop_main_thread_work;
        }
        // With drop_main_thread_work set, the event line is still written but the work is never
        // run.
        if (!drop) work();
    }

    Result<void> create_window(const std::shared_ptr<AppState>&, WindowOptions options) override {
        auto l = lock();
        record().events.push_back("create_window " + options.label);
        // Both failures are checked before the window is recorded, so a failed window appears in
        // events but not in windows.
        if (scenario() == "window-fails") return std::unexpected(Error{ErrorCode::webview_build, "no web view here"});
        if (settings().window_error) return std::unexpected(*settings().window_error);
        record().windows.push_back(std::move(options));
        return {};
    }

    Result<void> eval(std::string_view label, std::string_view script) override {
        auto l = lock();
        record().events.push_back("eval " + std::string(label));
        // The call is recorded in evals even when eval_error then makes it fail.
        record().evals.emplace_back(std::string(label), std::string(script));
        if (settings().eval_error) return std::unexpected(*settings().eval_error);
        return {};
    }

    void cleanup_before_exit() override { note("cleanup_before_exit"); }

    void show_message_dialog(MessageDialogOptions options, std::function<void(bool)> on_answer) override {
        // Copies taken under the lock, so a test replacing the settings meanwhile does not change
        // this call.
        std::function<bool(const MessageDialogOptions&)> answer;
        std::function<void(const MessageDialogOptions&, std::function<void(bool)>)> hold;
        {
            auto l = lock();
            record().events.push_back("message_dialog " + options.title);
            record().dialogs.push_back(options);
            answer = settings().answer_dialog;
            hold = settings().hold_dialog;
        }
        // hold_dialog takes precedence over answer_dialog; with the defaults, on_answer receives
        // false.
        if (hold) {
            hold(options, std::move(on_answer));
        } else {
            on_answer(answer(options));
        }
    }

    Result<void> notify(const NotificationOptions& options) override {
        auto l = lock();
        record().events.push_back("notify " + options.title);
        record().notifications.push_back(options);
        return {};
    }

    Result<void> open_url(std::string_view url) override {
        auto l = lock();
        record().events.push_back("open_url " + std::string(url));
        record().opened_urls.emplace_back(url);
        return {};
    }

    void show_items_in_folder(const std::vector<std::filesystem::path>& paths, Completion done) override {
        {
            auto l = lock();
            record().shown_items.push_back(paths);
        }
        answer("show_items_in_folder", std::move(done));
    }

    void set_badge_count(std::string_view label, std::optional<std::int64_t> count, Completion done) override {
        // For label "main", count 5 gives "set_badge_count main 5", and no count gives
        // "set_badge_count main none".
        answer("set_badge_count " + std::string(label) + " " + (count ? std::to_string(*count) : "none"),
               std::move(done));
    }

    std::vector<std::string> preferred_ui_languages() const override {
        auto l = lock();
        return settings().languages;
    }

    Result<std::filesystem::path> downloads_dir() const override {
        auto l = lock();
        return settings().downloads;
    }

    std::optional<IconImage> load_default_window_icon() const override {
        // Throws rather than returning, since the return type has no error form.
        if (scenario() == "context-fails") throw std::runtime_error("the context cannot be built here");
        auto l = lock();
        return settings().icon;
    }

    std::vector<std::string> process_arguments() const override {
        auto l = lock();
        return settings().arguments;
    }

    [[noreturn]] void restart_process() const override {
        {
            auto l = lock();
            record().events.push_back("restart");
            // Counted before the throw, so the test that catches Restarted already sees it.
            ++record().restarts;
        }
        throw Restarted{};
    }

    // Neither locks nor records, and reads the real system's temporary folder.
    Result<std::filesystem::path> temp_dir() const override { return std::filesystem::temp_directory_path(); }

    Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) const override {
        auto l = lock();
        const std::u8string name = file.u8string();
        // The path is taken as UTF-8 bytes, so its text in the event line does not depend on the
        // locale; the call is recorded but always fails.
        record().events.push_back("start_installer " + std::string(name.begin(), name.end()) + " " + parameters);
        return std::unexpected(Error{ErrorCode::unsupported, "the fake starts no installer"});
    }

    BuildTarget build_target() const override {
        auto l = lock();
        // The platform triple is fixed; only starts_installers varies.
        return {"windows", "x86_64", "nsis", settings().starts_installers};
    }

private:
    // Notes the call and answers it: at once, or when the test says so.
    static void answer(std::string event, Completion done) {
        std::function<void(const std::string&, Completion)> hold;
        {
            auto l = lock();
            record().events.push_back(event);
            hold = settings().hold_answer;
        }
        if (hold) {
            hold(event, std::move(done));
        } else {
            done({});
        }
    }
    static void note(std::string event) {
        auto l = lock();
        record().events.push_back(std::move(event));
    }
    // Per instance, unlike the shared record: an exit code set on one back-end does not carry to
    // another or survive reset().
    std::optional<int> exit_code_;
};

}  // namespace

Settings& settings() { return settings_storage(); }
Record& record() { return record_storage(); }
// A unique_lock lets a test hold the lock across several reads of settings and record.
std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex()); }

std::unique_ptr<Backend> make_backend() { return std::make_unique<FakeBackend>(); }

void reset() {
    auto l = lock();
    settings_storage() = Settings{};
    record_storage() = Record{};
}

}  // namespace tavro::runtime::fake
