/*
 * Registers the notification plug-in. Its commands show one notification or a batch of up to
 * max_batch, and its permission commands always answer granted. It also provides bridge methods
 * and a page script with a Notification class built on the notify command. options_of checks each
 * notification's JSON, reading optional texts through optional_text, falling back to the product
 * name for the title, and accepting only plain icon names. show_all then runs the whole list on
 * the main thread through the backend, stops at the first failure, and answers null. A batch is
 * checked in full before any of its notifications is shown.
 */
#include "tavro/runtime/plugins/notification.hpp"

#include <optional>
#include <string>
#include <vector>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/bridge.hpp"
#include "tavro/runtime/main_thread.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime::notification {
namespace {

// Notifications beyond this in one call are refused.
constexpr std::size_t max_batch = 16;

// The page's web notification interface, on the plug-in's commands. The
// desktop always lets the program notify, so the permission reads "granted".
constexpr char notification_script[] = R"JS((function () {
  'use strict';
  const internals = window.__tavroInternals;
  if (!internals) return;
  const text = (value) => (value === undefined || value === null ? undefined : String(value));
  class Notification extends EventTarget {
    #title; #body; #icon; #tag; #data;
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      const opts = options === undefined || options === null ? {} : options;
      this.#title = String(title);
      this.#body = text(opts.body) ?? '';
      this.#icon = text(opts.icon) ?? '';
      this.#tag = text(opts.tag) ?? '';
      this.#data = opts.data === undefined ? null : opts.data;
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      const args = { title: this.#title };
      if (this.#body) args.body = this.#body;
      if (this.#icon) args.icon = this.#icon;
      internals.invoke('notification.notify', args).then(() => this.#fire('show'), () => this.#fire('error'));
    }
    #fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    get title() { return this.#title; }
    get body() { return this.#body; }
    get icon() { return this.#icon; }
    get tag() { return this.#tag; }
    get data() { return this.#data; }
    close() {}
    static get permission() { return 'granted'; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      const answer = internals.invoke('notification.request_permission', {})
        .then((state) => (state === 'granted' ? 'granted' : 'denied'), () => 'denied');
      if (typeof callback === 'function') answer.then(callback);
      return answer;
    }
  }
  Object.defineProperty(window, 'Notification', {
    value: Notification, enumerable: false, configurable: true, writable: true,
  });
})();
)JS";

// __tavroBridge.notification: a notification may be given by its title alone.
constexpr std::string_view bridge_methods =
    R"JS(  const asOptions = (options) => (typeof options === 'string' ? { title: options } : options);
  api.notify = (options) => invoke('notification.notify', asOptions(options));
  api.show = (options) => invoke('notification.show', asOptions(options));
  api.sendNotification = api.notify;
)JS";

// An icon from the desktop's icon theme, named: no path and no address.
bool is_icon_name(const std::string& name) {
    // The name must be 1 to 128 bytes long.
    if (name.empty() || name.size() > 128) return false;
    // Only ASCII letters, digits, '-', '_' and '.' are allowed, so no '/', '\' or ':' can turn the
    // name into a path or address. For example, "dialog-information" passes and "../x" fails on
    // '/'.
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    // ".." is refused even without a separator, so "a..b" fails here.
    return name.find("..") == std::string::npos;
}

// There are three outcomes: none for a missing or null member, the text itself, or an error for
// any other type. For example, {"body": 3} fails with "the notification's body must be a text".
Result<std::optional<std::string>> optional_text(const nlohmann::json& args, const char* key) {
    const auto value = args.find(key);
    if (value == args.end() || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return command_failure(std::string("the notification's ") + key + " must be a text");
    return std::optional<std::string>(value->get<std::string>());
}

// {"title": "..." (optional), "body": "..." (optional), "icon": "<icon name>"
// (optional)}. Without a title the notification carries the product name.
Result<NotificationOptions> options_of(const CommandContext& ctx, const nlohmann::json& args) {
    // A non-object is refused before any member is looked up, including when it is an item of a
    // batch.
    if (!args.is_object()) return command_failure("a notification must be an object");
    auto title = optional_text(args, "title");
    if (!title) return std::unexpected(title.error());
    // An absent or null title takes the configured product name, which may itself be empty.
    if (!*title) *title = ctx.app.context().config.product_name;
    // This is reached only when neither the call nor the configuration supplies a title.
    if (!*title) return command_failure("the notification's title must be a text");
    // The body and icon start as none and are filled in below.
    NotificationOptions options{std::move(**title), std::nullopt, std::nullopt};
    auto body = optional_text(args, "body");
    if (!body) return std::unexpected(body.error());
    options.body = std::move(*body);
    auto icon = optional_text(args, "icon");
    if (!icon) return std::unexpected(icon.error());
    // The icon is checked only when one is given.
    if (*icon && !is_icon_name(**icon)) return command_failure("the notification's icon must be an icon name");
    options.icon = std::move(*icon);
    return options;
}

using async_runtime::Task;

Task<CommandResult> show_all(const CommandContext& ctx, std::vector<NotificationOptions> all_options) {
    Backend& backend = *ctx.app.state()->backend;
    // The options move into the closure, and the backend is captured by reference for the
    // main-thread call.
    auto show = [&backend, all_options = std::move(all_options)]() -> Result<void> {
        for (const auto& options : all_options) {
            // The first failure ends the loop. Notifications already shown stay shown, and the
            // rest are skipped.
            if (auto result = backend.notify(options); !result) return result;
        }
        return {};
    };
    auto shown = co_await on_main_thread(backend, std::move(show));
    if (!shown) co_return std::unexpected(std::move(shown.error()));
    // Success answers null, whatever the number shown.
    co_return nlohmann::json(nullptr);
}

Task<CommandResult> notify(const CommandContext& ctx, const nlohmann::json& args) {
    auto options = options_of(ctx, args);
    if (!options) co_return std::unexpected(options.error());
    // A single notification goes through the same main-thread path as a batch.
    std::vector<NotificationOptions> one;
    one.push_back(std::move(*options));
    co_return co_await show_all(ctx, std::move(one));
}

// {"notifications": [<notification>, ...]}.
Task<CommandResult> notify_several(const CommandContext& ctx, const nlohmann::json& args) {
    const auto list = args.find("notifications");
    // A missing member, a non-array, or more than 16 items fails. An empty array passes and shows
    // nothing, answering null.
    if (list == args.end() || !list->is_array() || list->size() > max_batch) {
        co_return command_failure("the notifications must be a list of at most " + std::to_string(max_batch));
    }
    std::vector<NotificationOptions> all_options;
    for (const auto& item : *list) {
        auto options = options_of(ctx, item);
        // One invalid item fails the whole batch before anything is shown.
        if (!options) co_return std::unexpected(options.error());
        all_options.push_back(std::move(*options));
    }
    co_return co_await show_all(ctx, std::move(all_options));
}

// Always true; the backend is not asked.
Task<CommandResult> granted(const CommandContext&, const nlohmann::json&) { co_return nlohmann::json(true); }
// Always "granted"; three permission commands share this handler.
Task<CommandResult> permission_state(const CommandContext&, const nlohmann::json&) {
    co_return nlohmann::json("granted");
}

void add_command(Plugin& plugin, std::string_view command, CommandHandler handler) {
    // emplace keeps the first handler if the same full name is added twice.
    plugin.commands.emplace(commands::full_name(plugin_name, command), std::move(handler));
}

}  // namespace

Plugin init() {
    Plugin plugin;
    plugin.name = plugin_name;
    add_command(plugin, "notify", notify);
    // "show" is an alias that runs the same handler as "notify".
    add_command(plugin, "show", notify);
    add_command(plugin, "notify_several", notify_several);
    add_command(plugin, "is_permission_granted", granted);
    add_command(plugin, "request_permission", permission_state);
    add_command(plugin, "check_permissions", permission_state);
    add_command(plugin, "get_permission_state", permission_state);
    plugin.page_member = PageBridgeMember{commands::names(page_commands), bridge_methods};
    // The page script is added on every init, with no check for duplicates.
    plugin.page_scripts.emplace_back(notification_script);
    return plugin;
}

}  // namespace tavro::runtime::notification
