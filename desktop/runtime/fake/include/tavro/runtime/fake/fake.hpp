#pragma once

// Control and record of the fake back-end. One per test process.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime::fake {

struct Settings {
    Result<std::filesystem::path> downloads = std::unexpected(Error{ErrorCode::not_found, "no Downloads folder"});
    std::vector<std::string> languages;
    std::optional<IconImage> icon;
    std::optional<Error> window_error;  // create_window fails with it
    std::optional<Error> eval_error;    // eval fails with it
    int loop_exit_code = 0;
    bool drop_main_thread_work = false;  // work handed to the main thread is dropped unrun
    // Answers a dialog; the default presses the second button.
    std::function<bool(const MessageDialogOptions&)> answer_dialog = [](const MessageDialogOptions&) { return false; };
    // When set, takes each dialog instead of answer_dialog, with its answer
    // for later: the dialog stays open until the test answers.
    std::function<void(const MessageDialogOptions&, std::function<void(bool)>)> hold_dialog;
    // When set, takes the completion of each call that the desktop answers
    // later (show_items_in_folder, set_badge_count) with the call's event
    // line, instead of answering it with success at once.
    std::function<void(const std::string&, Backend::Completion)> hold_answer;
    std::vector<std::string> arguments = {"tavro"};
    bool starts_installers = true;  // what build_target says of the platform
};

struct Record {
    std::vector<std::string> events;  // one line per call, in order
    std::vector<WindowOptions> windows;
    std::vector<std::pair<std::string, std::string>> evals;  // label, script
    std::vector<MessageDialogOptions> dialogs;
    std::vector<NotificationOptions> notifications;
    std::vector<std::string> opened_urls;
    std::vector<std::vector<std::filesystem::path>> shown_items;
    int restarts = 0;
};

// Both are guarded by lock(); tests set settings before they start the code under test.
Settings& settings();
Record& record();
std::unique_lock<std::mutex> lock();
// A back-end that follows the settings and writes the record; any number may
// exist, and all share the one record.
std::unique_ptr<Backend> make_backend();

// Back to the defaults, record emptied.
void reset();

// Thrown by the fake restart instead of replacing the process.
struct Restarted {};

}  // namespace tavro::runtime::fake
