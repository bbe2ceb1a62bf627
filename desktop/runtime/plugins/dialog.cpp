#include "tavro/runtime/plugins/dialog.hpp"

#include <future>

#include "tavro/runtime/plugins/dialog_commands.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime::dialog {

Plugin init() {
    Plugin plugin;
    plugin.name = plugin_name;
    plugin.init = [](App& app, const nlohmann::json&) -> std::expected<std::shared_ptr<PluginService>, Error> {
        return std::make_shared<DialogService>(app.handle().context().package.name);
    };
    add_page_commands(plugin);
    return plugin;
}

std::shared_ptr<DialogService> dialog(const AppHandle& app) {
    auto service = app.service_as<DialogService>(plugin_name);
    if (!service) throw InternalError("the message-dialog plug-in is not registered");
    return service;
}

MessageDialogBuilder DialogService::message(const AppHandle& app, std::string text) {
    return MessageDialogBuilder(shared_from_this(), app, std::move(text));
}

MessageDialogBuilder::MessageDialogBuilder(std::shared_ptr<DialogService> service, AppHandle app, std::string message)
    : service_(std::move(service)), app_(std::move(app)) {
    options_.title = service_->default_title();
    options_.message = std::move(message);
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

bool MessageDialogBuilder::blocking_show() const {
    // The main thread shows the dialog; the answer comes back through a
    // one-shot channel. A request the loop drops breaks the promise.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    Backend* backend = app_.state()->backend.get();
    backend->run_on_main([backend, options = options_, answer = std::move(answer)]() mutable {
        backend->show_message_dialog(std::move(options), [answer](bool first) { answer->set_value(first); });
    });
    try {
        return future.get();
    } catch (const std::future_error&) {
        throw InternalError("the dialog request was dropped without an answer");
    }
}

}  // namespace tavro::runtime::dialog
