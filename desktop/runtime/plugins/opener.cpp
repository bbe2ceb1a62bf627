/*
 * Registers the opener plug-in with two commands: one opens an address, and the other shows files
 * in the file manager. It also adds bridge methods and, when init asks for it, a script that sends
 * qualifying link clicks to the open command. open_url checks the address against the command's
 * and the global allow and deny scopes before handing it to the backend on the main thread.
 * show_item_in_folder accepts 1 to 64 absolute paths and waits for the backend's completion
 * callback. Both commands answer null on success and pass backend errors on unchanged.
 */
#include "tavro/runtime/plugins/opener.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "tavro/runtime/access/url_scope.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/bridge.hpp"
#include "tavro/runtime/main_thread.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime::opener {
namespace {

// Paths beyond this in one call are refused.
constexpr std::size_t max_items = 64;

// Clicks on links that open a new tab, or with Ctrl or Shift held, hand web,
// mail and telephone addresses to the system's default handler.
constexpr char link_click_script[] = R"JS((function () {
  'use strict';
  const internals = window.__tavroInternals;
  if (!internals) return;
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let scheme;
    try {
      scheme = new URL(anchor.href).protocol;
    } catch (error) {
      return;
    }
    if (!SCHEMES.includes(scheme)) return;
    event.preventDefault();
    internals.invoke('opener.open_url', { url: anchor.href }).catch(() => {});
  });
})();
)JS";

// __tavroBridge.opener: addresses and paths are texts; one item or a list of them.
constexpr std::string_view bridge_methods =
    R"JS(  api.openUrl = (url, openWith) => invoke('opener.open_url', { url: String(url), with: openWith });
  api.openPath = (path, openWith) => invoke('opener.open_path', { path: String(path), with: openWith });
  api.showItemInFolder = (paths) =>
    invoke('opener.show_item_in_folder', { paths: Array.isArray(paths) ? paths.map(String) : [String(paths)] });
)JS";

using async_runtime::Task;

// The app state must already hold a backend, since it is dereferenced here.
Backend& backend_of(const CommandContext& ctx) { return *ctx.app.state()->backend; }

// Turns a backend result into the command's answer: null on success, or the same error.
CommandResult done(const Result<void>& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return nlohmann::json(nullptr);
}

// {"url": "<address>", "with": "<program>" (optional)}.
Task<CommandResult> open_url(const CommandContext& ctx, const nlohmann::json& args) {
    const auto url = args.find("url");
    // An empty text is refused along with a missing or non-text url.
    if (url == args.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
        co_return command_failure("the address to open must be a text");
    }
    const auto with = args.find("with");
    // Only whether a program is named reaches the scope check, and null counts as not naming one.
    const bool names_program = with != args.end() && !with->is_null();
    const std::string address = url->get<std::string>();

    // The command's own scope entries come first and the global ones follow, for allow and for
    // deny alike.
    std::vector<nlohmann::json> allow = ctx.command_allow;
    allow.insert(allow.end(), ctx.global_allow.begin(), ctx.global_allow.end());
    std::vector<nlohmann::json> deny = ctx.command_deny;
    deny.insert(deny.end(), ctx.global_deny.begin(), ctx.global_deny.end());
    // A refusal names the address and, when a program was named, adds "with a particular program",
    // giving for example "opening <address> is not allowed with a particular program".
    if (!access::url_scope_admits(allow, deny, address, names_program)) {
        co_return command_failure("opening " + address + " is not allowed" +
                                  (names_program ? std::string(" with a particular program") : std::string()));
    }
    Backend& backend = backend_of(ctx);
    // The address is copied into the closure, and the backend is captured by reference.
    auto open = [&backend, address] { return backend.open_url(address); };
    co_return done(co_await on_main_thread(backend, std::move(open)));
}

// {"paths": ["<absolute path>", ...]}.
Task<CommandResult> show_item_in_folder(const CommandContext& ctx, const nlohmann::json& args) {
    const auto paths = args.find("paths");
    // An empty list or more than 64 paths fails; for example, 65 paths are refused before any is
    // read.
    if (paths == args.end() || !paths->is_array() || paths->empty() || paths->size() > max_items) {
        co_return command_failure("the items to show must be a list of paths");
    }
    std::vector<std::filesystem::path> items;
    for (const auto& path : *paths) {
        // A single non-text item fails the whole call.
        if (!path.is_string()) co_return command_failure("the items to show must be a list of paths");
        const auto& text = path.get_ref<const std::string&>();
        // Page texts are UTF-8, whatever the system's narrow encoding.
        std::filesystem::path item(std::u8string(text.begin(), text.end()));
        // Embedded NULs and relative paths are refused. Under std::filesystem on Windows, "/x" has
        // no root name and so is not absolute.
        if (text.find('\0') != std::string::npos || !item.is_absolute()) {
            co_return command_failure("the item to show must be an absolute path: " + text);
        }
        items.push_back(std::move(item));
    }
    // The file manager may take its time; the task waits for it without a thread.
    Backend& backend = backend_of(ctx);
    // The items are copied into the closure, and the backend calls shown once the file manager has
    // answered.
    auto show = [&backend, items](Backend::Completion shown) { backend.show_items_in_folder(items, std::move(shown)); };
    // The task resumes with the Result<void> that the completion delivered.
    co_return done(co_await answered_on_main_thread<Result<void>>(backend, std::move(show)));
}

}  // namespace

Plugin init(bool open_links) {
    Plugin plugin;
    plugin.name = plugin_name;
    plugin.commands.emplace(open_url_command, open_url);
    plugin.commands.emplace(show_item_in_folder_command, show_item_in_folder);
    plugin.page_member = PageBridgeMember{commands::names(page_commands), bridge_methods};
    // The link-click script is added only when open_links is set, while both commands are always
    // registered.
    if (open_links) plugin.page_scripts.emplace_back(link_click_script);
    return plugin;
}

}  // namespace tavro::runtime::opener
