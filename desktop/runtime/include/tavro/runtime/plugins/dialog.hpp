#pragma once

// The message-dialog plug-in.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/async.hpp"
#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::dialog {

inline constexpr char plugin_name[] = "dialog";

// The page commands of the plug-in's namespace, its default permission set in
// order: the message dialog, which the plug-in carries out, and the save and
// open dialogs, which it does not.
inline constexpr std::array<std::string_view, 3> command_names = {"message", "save_file", "open_file"};
inline constexpr commands::Family page_commands{plugin_name, plugin_name, command_names, {}};
// Further names of the message command's permissions: an ask and a confirm
// dialog are message dialogs with other buttons.
inline constexpr std::array<std::string_view, 2> message_aliases = {"ask", "confirm"};
inline constexpr std::string_view message_command = "dialog.message";

Plugin init();

class DialogService;

class MessageDialogBuilder {
public:
    MessageDialogBuilder(std::shared_ptr<DialogService> service, AppHandle app, std::string message);

    MessageDialogBuilder& title(std::string title);
    MessageDialogBuilder& kind(MessageDialogOptions::Kind kind);
    // Two custom buttons; the first answers true.
    MessageDialogBuilder& buttons(std::string first, std::string second);

    // Shows the dialog with no owner window and blocks until it is answered:
    // true only for the first button. Must not run on the main thread. An
    // internal error when the request is dropped without an answer.
    Result<bool> blocking_show() const;
    // Shows the dialog the same way; the task parks until it is answered and
    // holds no thread meanwhile.
    async_runtime::Task<Result<bool>> show() const;

    [[nodiscard]] const MessageDialogOptions& options() const { return options_; }

private:
    void request(async_runtime::Reply<bool> reply) const;

    std::shared_ptr<DialogService> service_;
    AppHandle app_;
    MessageDialogOptions options_;
};

class DialogService : public PluginService, public std::enable_shared_from_this<DialogService> {
public:
    explicit DialogService(std::string default_title) : default_title_(std::move(default_title)) {}
    MessageDialogBuilder message(const AppHandle& app, std::string text);
    [[nodiscard]] const std::string& default_title() const { return default_title_; }

private:
    std::string default_title_;
};

// The plug-in's service; an internal error when it is not registered.
Result<std::shared_ptr<DialogService>> dialog(const AppHandle& app);

}  // namespace tavro::runtime::dialog
