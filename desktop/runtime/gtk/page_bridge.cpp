// Receives page commands from the web process extension, which names the
// security origin of the document that sent each one, and answers them.

#include <cstring>

#include "gtk_backend.hpp"
#include "page_bridge_extension/page_bridge_protocol.hpp"
#include "tavro/runtime/async.hpp"
#include "tavro/runtime/bridge.hpp"

namespace tavro::runtime::gtk {
namespace {

std::string local_origin() { return std::string(local_scheme) + "://" + local_host; }

// Admission matches addresses: an origin stands for its root address. An
// opaque origin ("null") has no address and so matches no grant.
void judge_by_origin(CommandCall& call, const std::string& origin) {
    call.local = origin == local_origin();
    call.url = origin == "null" ? std::string() : origin + "/";
}

void reply(WebKitUserMessage* message, const CommandReply& answer) {
    const std::string text = answer.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    webkit_user_message_send_reply(
        message, webkit_user_message_new(bridge_protocol::reply_name, g_variant_new("(bs)", answer.ok, text.c_str())));
}

std::optional<CommandCall> call_of(WebKitUserMessage* message, const std::string& label) {
    const auto sent = document_message_of(message);
    if (!sent) return std::nullopt;
    const gchar* payload = sent->text;
    if (std::strlen(payload) > bridge_protocol::max_payload) return std::nullopt;
    auto body = nlohmann::json::parse(payload, nullptr, false);
    if (!body.is_object() || !body.contains("command") || !body["command"].is_string()) return std::nullopt;
    CommandCall call;
    call.name = body["command"].get<std::string>();
    call.args = body.contains("args") ? body["args"] : nlohmann::json::object();
    judge_by_origin(call, sent->origin);
    call.window_label = label;
    call.webview_label = label;
    return call;
}

async_runtime::Task<void> answer_call(std::shared_ptr<AppState> app, CommandCall call,
                                      std::shared_ptr<WebKitUserMessage> pending) {
    auto task = dispatch_command(std::move(app), std::move(call));
    auto outcome = co_await std::move(task);
    invoke_on_main([pending = std::move(pending), outcome = std::move(outcome)] { reply(pending.get(), outcome); });
}

async_runtime::Task<void> run_unanswered(std::shared_ptr<AppState> app, CommandCall call) {
    co_await dispatch_command(std::move(app), std::move(call));
}

gboolean received(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    if (g_strcmp0(webkit_user_message_get_name(message), bridge_protocol::invoke_name) != 0) return FALSE;
    auto& backend = *static_cast<GtkBackend*>(self);
    // A view of no window (a page's hidden new window) is judged with no
    // label, which no grant names.
    NativeWindow* window = backend.window_of(view);
    auto app = backend.app();
    auto call = app ? call_of(message, window ? window->label : std::string()) : std::nullopt;
    if (!call) {
        reply(message, CommandReply{false, "malformed page command"});
        return TRUE;
    }
    // Commands run as tasks on the worker threads; the answer goes back on the
    // main thread.
    std::shared_ptr<WebKitUserMessage> pending(retain(message).release(), GObjectUnref{});
    async_runtime::spawn(answer_call(std::move(app), std::move(*call), std::move(pending)));
    return TRUE;
}

}  // namespace

std::optional<DocumentMessage> document_message_of(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sbs)"))) return std::nullopt;
    DocumentMessage sent;
    gboolean main_frame = FALSE;
    g_variant_get(parameters, "(&sb&s)", &sent.origin, &main_frame, &sent.text);
    sent.main_frame = main_frame != FALSE;
    return sent;
}

void send_command_as(GtkBackend& backend, const std::string& origin, const std::string& label, std::string name,
                     nlohmann::json args) {
    auto app = backend.app();
    if (!app) return;
    CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    judge_by_origin(call, origin);
    call.window_label = label;
    call.webview_label = label;
    async_runtime::spawn(run_unanswered(std::move(app), std::move(call)));
}

void attach_page_bridge(WebKitWebView* view, GtkBackend& backend) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(received), &backend);
}

}  // namespace tavro::runtime::gtk
