/*
 * Registers the message-dialog plug-in and builds message dialogs that the backend shows on the
 * main thread. A MessageDialogBuilder starts from the service's default title, the given text and
 * a single "OK" button, and title, kind and buttons replace those values. request hands a copy of
 * the options to the main thread and routes the backend's answer into a Reply. blocking_show waits
 * for that reply through a promise, while show awaits it as a coroutine task; both give the same
 * dropped message for a reply that is never answered.
 */
#include "tavro/runtime/plugins/dialog.hpp"

#include <future>

#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime::dialog {

Plugin init() {
    Plugin plugin;
    plugin.name = plugin_name;
    plugin.init = [](App& app, const nlohmann::json&) -> Result<std::shared_ptr<PluginService>> {
        // The service is built from the app's package name; the plug-in's JSON configuration is
        // ignored.
        return std::make_shared<DialogService>(app.handle().context().package.name);
    };
    add_page_commands(plugin);
    return plugin;
}

Result<std::shared_ptr<DialogService>> dialog(const AppHandle& app) {
    auto service = app.service_as<DialogService>(plugin_name);
    // An empty lookup becomes an internal error, so callers never receive a null service.
    if (!service) return std::unexpected(Error{ErrorCode::internal, "the message-dialog plug-in is not registered"});
    return service;
}

MessageDialogBuilder DialogService::message(const AppHandle& app, std::string text) {
    // shared_from_this needs the service to be owned by a shared_ptr, which init's make_shared
    // provides; the builder keeps the service alive.
    return MessageDialogBuilder(shared_from_this(), app, std::move(text));
}

MessageDialogBuilder::MessageDialogBuilder(std::shared_ptr<DialogService> service, AppHandle app, std::string message)
    : service_(std::move(service)), app_(std::move(app)) {
    options_.title = service_->default_title();
    options_.message = std::move(message);
    // One button by default; buttons() replaces the list with exactly two.
    options_.buttons = {"OK"};
}

MessageDialogBuilder& MessageDialogBuilder::title(std::string title) {
    options_.title = std::move(title);
    return *this;
}

MessageDialogBuilder& MessageDialogBuilder::kind(MessageDialogOptions::Kind kind) {
    options_.kind = kind;
    return *this;
}

MessageDialogBuilder& MessageDialogBuilder::buttons(std::string first, std::string second) {
    options_.buttons = {std::move(first), std::move(second)};
    return *this;
}

namespace {
constexpr char dropped[] = "the dialog request was dropped without an answer";
}

// The main thread shows the dialog; its answer goes to the reply.
void MessageDialogBuilder::request(async_runtime::Reply<bool> reply) const {
    Backend* backend = app_.state()->backend.get();
    // The options are copied into the closure, so the builder may be gone by the time the main
    // thread runs it.
    backend->run_on_main([backend, options = options_, reply]() mutable {
        backend->show_message_dialog(std::move(options), [reply](bool first) { reply(first); });
    });
}

Result<bool> MessageDialogBuilder::blocking_show() const {
    // The answer comes back through a one-shot channel; a request that the
    // loop drops answers with its error.
    auto answer = std::make_shared<std::promise<Result<bool>>>();
    auto future = answer->get_future();
    // std::promise cannot be copied, so it is shared to let the callback be copied along with the
    // Reply.
    request(async_runtime::Reply<bool>([answer](Result<bool> first) { answer->set_value(std::move(first)); }, dropped));
    return future.get();
}

async_runtime::Task<Result<bool>> MessageDialogBuilder::show() const {
    // The lambda captures this, so the builder must outlive the awaited task.
    co_return co_await async_runtime::await_reply<bool>([this](async_runtime::Reply<bool> reply) { request(reply); },
                                                        dropped);
}

}  // namespace tavro::runtime::dialog
