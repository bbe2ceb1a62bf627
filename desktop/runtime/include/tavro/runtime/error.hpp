#pragma once

// The one error value of the program: what failed, as a code, and a message
// for people. Every operation that can fail gives a Result.

#include <expected>
#include <string>
#include <string_view>

namespace tavro::runtime {

// What failed. No code branches on most of them; they name the failure in
// the debug form of start-up reports and in tests.
enum class ErrorCode {
    internal,  // a request dropped without an answer, a plug-in that is not registered
    os,
    io,
    not_found,
    unsupported,
    config,
    setup,
    startup,
    thread,
    blocking_task,
    event_loop,
    plugin_initialization,
    command_already_registered,
    window_label_already_exists,
    webview_build,
    webview_unavailable,
    webview_not_found,
    eval,
    open,
    notification,
    badge,
    dbus,
    command,  // a page command that failed or was refused: its message is the page's answer
    refused,
    not_granted,
    no_matching_grant,
    label_pattern,
    url_pattern,
    url_parse,
    parse,
    network,
    status,
    temp_dir,
    updater,
    empty_endpoints,
    insecure_transport_protocol,
    check,
    invalid_manifest,
    invalid_updater_format,
    release_not_found,
    target_not_found,
    signature,
    minisign,
    extract,
    binary_not_found_in_archive,
    test,  // tests only
};

// The code's name as the debug form shows it: "EventLoop".
std::string_view code_name(ErrorCode code);

struct Error {
    ErrorCode code = ErrorCode::internal;
    std::string message;

    // Diagnostic rendering: Name("message").
    [[nodiscard]] std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace tavro::runtime
