/*
 * Maps each ErrorCode to a CamelCase name and formats an Error as that name with its message as a
 * JSON string in parentheses.
 */
#include "tavro/runtime/error.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavro::runtime {
namespace {

// The declared size has to grow with every new entry; a code left out of the list is printed as
// Unknown rather than failing to build.
constexpr std::array<std::pair<ErrorCode, std::string_view>, 46> code_names = {{
    {ErrorCode::internal, "Internal"},
    {ErrorCode::os, "Os"},
    {ErrorCode::io, "Io"},
    {ErrorCode::not_found, "NotFound"},
    {ErrorCode::unsupported, "Unsupported"},
    {ErrorCode::config, "Config"},
    {ErrorCode::setup, "Setup"},
    {ErrorCode::startup, "Startup"},
    {ErrorCode::thread, "Thread"},
    {ErrorCode::blocking_task, "BlockingTask"},
    {ErrorCode::event_loop, "EventLoop"},
    {ErrorCode::plugin_initialization, "PluginInitialization"},
    {ErrorCode::command_already_registered, "CommandAlreadyRegistered"},
    {ErrorCode::window_label_already_exists, "WindowLabelAlreadyExists"},
    {ErrorCode::webview_build, "WebviewBuild"},
    {ErrorCode::webview_unavailable, "WebviewUnavailable"},
    {ErrorCode::webview_not_found, "WebviewNotFound"},
    {ErrorCode::eval, "Eval"},
    {ErrorCode::open, "Open"},
    {ErrorCode::notification, "Notification"},
    {ErrorCode::badge, "Badge"},
    {ErrorCode::dbus, "DBus"},
    {ErrorCode::command, "Command"},
    {ErrorCode::refused, "Refused"},
    {ErrorCode::not_granted, "NotGranted"},
    {ErrorCode::no_matching_grant, "NoMatchingGrant"},
    {ErrorCode::label_pattern, "LabelPattern"},
    {ErrorCode::url_pattern, "UrlPattern"},
    {ErrorCode::url_parse, "UrlParse"},
    {ErrorCode::parse, "Parse"},
    {ErrorCode::network, "Network"},
    {ErrorCode::status, "Status"},
    {ErrorCode::temp_dir, "TempDir"},
    {ErrorCode::updater, "Updater"},
    {ErrorCode::empty_endpoints, "EmptyEndpoints"},
    {ErrorCode::insecure_transport_protocol, "InsecureTransportProtocol"},
    {ErrorCode::check, "Check"},
    {ErrorCode::invalid_manifest, "InvalidManifest"},
    {ErrorCode::invalid_updater_format, "InvalidUpdaterFormat"},
    {ErrorCode::release_not_found, "ReleaseNotFound"},
    {ErrorCode::target_not_found, "TargetNotFound"},
    {ErrorCode::signature, "Signature"},
    {ErrorCode::minisign, "Minisign"},
    {ErrorCode::extract, "Extract"},
    {ErrorCode::binary_not_found_in_archive, "BinaryNotFoundInArchive"},
    {ErrorCode::test, "Test"},
}};

}  // namespace

// A linear scan where the first match wins, so a code listed twice keeps its first name.
std::string_view code_name(ErrorCode code) {
    for (const auto& [known, name] : code_names) {
        if (known == code) return name;
    }
    return "Unknown";
}

std::string Error::debug() const {
    // The message is written as a one-line JSON string, so Error{ErrorCode::setup, "no window"}
    // prints as Setup("no window"). Quotes and control characters are escaped, non-ASCII text is
    // kept as it is, and invalid UTF-8 bytes are replaced with U+FFFD instead of throwing.
    return std::string(code_name(code)) + "(" +
           nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace tavro::runtime
