/*
 * Adds the page-side message-dialog command, the bridge methods, and a script that sends
 * window.alert and window.confirm through that command. dialog_of checks each call's JSON
 * arguments and turns them into a MessageDialogBuilder, with set_buttons mapping button names to
 * labels. show_message then claims a per-handler flag, so that pages have only one dialog open at
 * a time, and awaits the answer, which it returns as a JSON boolean. Errors in the arguments or in
 * the plug-in lookup come back as command failures before any dialog appears.
 */
#include "tavro/runtime/plugins/dialog_commands.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/plugins/dialog.hpp"

namespace tavro::runtime::dialog {
namespace {

// alert shows its text and returns at once; confirm returns a promise of the answer.
constexpr char alert_confirm_script[] = R"JS((function () {
  'use strict';
  const internals = window.__tavroInternals;
  if (!internals) return;
  const message = (args) => internals.invoke('dialog.message', args);
  window.alert = function alert(text) {
    message({ message: arguments.length === 0 ? '' : String(text), kind: 'info', buttons: 'ok' }).catch(() => {});
  };
  window.confirm = function confirm(text) {
    return message({ message: arguments.length === 0 ? '' : String(text), kind: 'info', buttons: 'ok_cancel' })
      .then((answer) => answer === true, () => false);
  };
})();
)JS";

// __tavroBridge.dialog: message, ask and confirm are the one message command
// with their buttons; open and save are the file dialogs.
constexpr std::string_view bridge_methods = R"JS(  const show = (buttons) => (message, options) => {
    const opts = typeof options === 'string' ? { title: options } : (options || {});
    return invoke('dialog.message', {
      message: String(message), title: opts.title, kind: opts.kind, buttons: opts.buttons === undefined ? buttons : opts.buttons,
    });
  };
  api.message = show('ok');
  api.ask = show('yes_no');
  api.confirm = show('ok_cancel');
  api.open = (options) => invoke('dialog.open_file', options || {});
  api.save = (options) => invoke('dialog.save_file', options || {});
)JS";

// Only these three exact names map to a kind; anything else, including a different letter case
// such as "Info", gives none, and dialog_of reports that as an unknown kind.
std::optional<MessageDialogOptions::Kind> kind_of(const std::string& text) {
    if (text == "info") return MessageDialogOptions::Kind::info;
    if (text == "warning") return MessageDialogOptions::Kind::warning;
    if (text == "error") return MessageDialogOptions::Kind::error;
    return std::nullopt;
}

// Gives none both for a missing member and for a member that is not a string. nlohmann's find
// returns end() on a non-object, so non-object arguments simply have no message.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// "ok", "ok_cancel", "yes_no", or {"ok": "<label>", "cancel": "<label>"}.
Result<void> set_buttons(MessageDialogBuilder& dialog, const nlohmann::json& buttons) {
    // Null stands for absent buttons. A non-string value never equals "ok", so it falls through to
    // the checks below.
    if (buttons.is_null() || buttons == "ok") return {};
    if (buttons == "ok_cancel") {
        dialog.buttons("OK", "Cancel");
    } else if (buttons == "yes_no") {
        dialog.buttons("Yes", "No");
    } else if (buttons.is_object()) {
        // Both labels must be texts; any other members of the object are ignored.
        auto ok = text_member(buttons, "ok");
        auto cancel = text_member(buttons, "cancel");
        if (!ok || !cancel) return command_failure("custom buttons need the texts ok and cancel");
        dialog.buttons(std::move(*ok), std::move(*cancel));
    } else {
        // Any other value, such as a number or the text "yes_no_cancel", is refused.
        return command_failure("unknown buttons of a message dialog");
    }
    return {};
}

Result<MessageDialogBuilder> dialog_of(const CommandContext& ctx, const nlohmann::json& args) {
    auto text = text_member(args, "message");
    if (!text) return command_failure("the dialog's message must be a text");
    auto service = dialog::dialog(ctx.app);
    if (!service) return std::unexpected(std::move(service.error()));
    auto dialog = (*service)->message(ctx.app, std::move(*text));
    // A null title counts as absent and keeps the builder's default title.
    if (const auto title = args.find("title"); title != args.end() && !title->is_null()) {
        if (!title->is_string()) return command_failure("the dialog's title must be a text");
        dialog.title(title->get<std::string>());
    }
    if (const auto kind = args.find("kind"); kind != args.end() && !kind->is_null()) {
        // A kind that is not a string is treated like an unknown name.
        const auto value = kind->is_string() ? kind_of(kind->get<std::string>()) : std::nullopt;
        if (!value) return command_failure("unknown kind of a message dialog");
        dialog.kind(*value);
    }
    const auto buttons = args.find("buttons");
    // A missing buttons member is passed on as JSON null, which set_buttons treats as "ok".
    if (auto set = set_buttons(dialog, buttons == args.end() ? nlohmann::json() : *buttons); !set) {
        return std::unexpected(set.error());
    }
    return dialog;
}

// Pages get one dialog at a time, so that a page cannot stack them up; a
// second one while the first is open fails.
class OpenDialog {
public:
    explicit OpenDialog(std::shared_ptr<std::atomic<bool>> open) : open_(std::move(open)) {
        // exchange returns the flag's previous value. The first caller sees false and holds the
        // flag. A second caller sees true, so held_ stays false.
        held_ = !open_->exchange(true);
    }
    ~OpenDialog() {
        // Only the holder clears the flag, so a refused second call cannot release the first
        // call's slot.
        if (held_) open_->store(false);
    }
    // Copying is deleted so that no copy could clear the flag a second time.
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
    [[nodiscard]] bool held() const { return held_; }

private:
    std::shared_ptr<std::atomic<bool>> open_;
    bool held_ = false;
};

// The task parks while the dialog is open.
async_runtime::Task<CommandResult> show_message(std::shared_ptr<std::atomic<bool>> open, const CommandContext& ctx,
                                                const nlohmann::json& args) {
    auto dialog = dialog_of(ctx, args);
    if (!dialog) co_return std::unexpected(dialog.error());
    // The slot is taken only after parsing succeeds, so a malformed request never blocks other
    // requests. It stays held across the co_await until the coroutine ends.
    const OpenDialog slot(open);
    if (!slot.held()) co_return command_failure("another message dialog is open");
    auto answer = co_await dialog->show();
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // The answer becomes JSON true or false.
    co_return nlohmann::json(*answer);
}

CommandHandler message_handler() {
    // Each call makes its own flag, and every invocation through the returned handler (and its
    // copies) shares it.
    auto open = std::make_shared<std::atomic<bool>>(false);
    return [open](const CommandContext& ctx, const nlohmann::json& args) { return show_message(open, ctx, args); };
}

}  // namespace

void add_page_commands(Plugin& plugin) {
    // try_emplace leaves in place any handler already registered under this name.
    plugin.commands.try_emplace(std::string(message_command), message_handler());
    plugin.page_member = PageBridgeMember{commands::names(page_commands), bridge_methods};
    // The search stops the script from being added a second time if this runs again on the same
    // plugin.
    if (std::ranges::find(plugin.page_scripts, alert_confirm_script) == plugin.page_scripts.end()) {
        plugin.page_scripts.emplace_back(alert_confirm_script);
    }
}

}  // namespace tavro::runtime::dialog
