// The global page scripts: the page-bridge object and its plug-in members.

#include <string>

#include <nlohmann/json.hpp>

#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/page_scripts.hpp"

namespace tavro::runtime {
namespace {

// "get_inner_size" -> "getInnerSize".
std::string camel_case(std::string_view name) {
    std::string out;
    bool upper = false;
    for (const char c : name) {
        if (c == '_') {
            upper = true;
        } else {
            out.push_back(upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
            upper = false;
        }
    }
    return out;
}

// {"methodName": "module.command_name", ...} for every command of a family.
nlohmann::json method_table(const commands::Family& family) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto* list : {&family.defaults, &family.others}) {
        for (const auto command : *list) table[camel_case(command)] = commands::full_name(family.module, command);
    }
    return table;
}

const commands::Family& plugin_family(std::string_view key) {
    for (const auto& family : commands::plugin_families) {
        if (family.key == key) return family;
    }
    return commands::plugin_families.front();  // not reached: every key is listed
}

std::string make_core_script() {
    nlohmann::json modules = nlohmann::json::object();
    for (const auto& family : commands::runtime_families) modules[std::string(family.module)] = method_table(family);
    return R"JS((function () {
  'use strict';
  const internals = window.__tavroInternals;
  if (!internals || Object.prototype.hasOwnProperty.call(window, '__tavroBridge')) return;
  const MODULES = )JS" + modules.dump() +
           R"JS(;
  const invoke = (command, args) => internals.invoke(command, args === undefined ? {} : args);
  const bridge = { invoke };
  for (const [module, methods] of Object.entries(MODULES)) {
    const api = {};
    for (const [method, command] of Object.entries(methods)) api[method] = (args) => invoke(command, args);
    bridge[module] = Object.freeze(api);
  }
  Object.defineProperty(window, '__tavroBridge', {
    value: bridge, enumerable: false, configurable: false, writable: false,
  });
})();
)JS";
}

// A member of the page-bridge object: the plug-in's commands by method name,
// with the methods that `extra` defines (a script that assigns to `api`).
std::string make_member_script(std::string_view key, std::string_view extra) {
    return R"JS((function () {
  'use strict';
  const bridge = window.__tavroBridge;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const api = {};
  for (const [method, command] of Object.entries()JS" +
           method_table(plugin_family(key)).dump() + R"JS()) {
    api[method] = (args) => invoke(command, args);
  }
)JS" + std::string(extra) +
           "  bridge." + std::string(key) + R"JS( = Object.freeze(api);
})();
)JS";
}

constexpr std::string_view dialog_methods = R"JS(  const show = (buttons) => (message, options) => {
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

constexpr std::string_view notification_methods = R"JS(  const asOptions = (options) => (typeof options === 'string' ? { title: options } : options);
  api.notify = (options) => invoke('notification.notify', asOptions(options));
  api.show = (options) => invoke('notification.show', asOptions(options));
  api.sendNotification = api.notify;
)JS";

constexpr std::string_view opener_methods = R"JS(  api.openUrl = (url, openWith) => invoke('opener.open_url', { url: String(url), with: openWith });
  api.openPath = (path, openWith) => invoke('opener.open_path', { path: String(path), with: openWith });
  api.showItemInFolder = (paths) =>
    invoke('opener.show_item_in_folder', { paths: Array.isArray(paths) ? paths.map(String) : [String(paths)] });
)JS";

}  // namespace

std::string_view core_page_script() {
    static const std::string script = make_core_script();
    return script;
}

std::string_view dialog::page_script() {
    static const std::string script = make_member_script("dialog", dialog_methods);
    return script;
}

std::string_view notification::page_script() {
    static const std::string script = make_member_script("notification", notification_methods);
    return script;
}

std::string_view opener::page_script() {
    static const std::string script = make_member_script("opener", opener_methods);
    return script;
}

std::string_view updater::page_script() {
    static const std::string script = make_member_script("updater", "");
    return script;
}

std::vector<std::string_view> global_page_scripts() {
    return {core_page_script(), dialog::page_script(), notification::page_script(), opener::page_script(),
            updater::page_script()};
}

}  // namespace tavro::runtime
