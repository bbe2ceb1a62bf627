// The global page scripts: the page-bridge object and the plug-ins' members of it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/page_scripts.hpp"
#include "tavro/runtime/plugin.hpp"
#include "tavro/runtime/text.hpp"

namespace tavro::runtime {
namespace {

// "get_inner_size" -> "getInnerSize".
std::string camel_case(std::string_view name) {
    // Every underscore is dropped and the next character upper-cased, so leading, doubled or
    // trailing underscores simply vanish: "__a" becomes "A" and "a_" becomes "a".
    std::string out;
    bool upper = false;
    for (const char c : name) {
        if (c == '_') {
            upper = true;
        } else {
            out.push_back(upper ? ascii_upper(c) : c);
            upper = false;
        }
    }
    return out;
}

// {"methodName": "module.command_name", ...} for every command given.
nlohmann::json method_table(std::string_view module, const std::vector<std::string>& commands) {
    nlohmann::json table = nlohmann::json::object();
    // Two commands with the same camel-case form, such as "set_x" and "setx_", share one key, and
    // the later one wins.
    for (const auto& command : commands) table[camel_case(command)] = commands::full_name(module, command);
    return table;
}

std::string make_core_script() {
    nlohmann::json modules = nlohmann::json::object();
    for (const auto& family : commands::runtime_families) {
        modules[std::string(family.module)] = method_table(family.module, commands::names(family));
    }
    // The script stops if the internals object is missing or the bridge already exists, so a
    // second injection leaves the first bridge in place. The bridge is defined non-writable and
    // non-configurable, each module object is frozen, and an undefined argument is sent as {}.
    return R"JS((function () {
  'use strict';
  const internals = window.__tavroInternals;
  if (!internals || Object.prototype.hasOwnProperty.call(window, '__tavroBridge')) return;
  const MODULES = )JS" +
           modules.dump() +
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

}  // namespace

std::string_view core_page_script() {
    static const std::string script = make_core_script();
    return script;
}

std::vector<std::string_view> global_page_scripts() { return {core_page_script()}; }

// The member script has to run after the core script, or it finds no bridge and does nothing.
// member.methods is pasted raw after api is filled and before it is frozen, so it can add methods.
// The plug-in name follows "bridge." unquoted and must read as a JavaScript identifier, and the
// assignment works because only the module objects, not the bridge itself, are frozen.
std::string page_bridge_member_script(std::string_view plugin_name, const PageBridgeMember& member) {
    const std::string name(plugin_name);
    return R"JS((function () {
  'use strict';
  const bridge = window.__tavroBridge;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const api = {};
  for (const [method, command] of Object.entries()JS" +
           method_table(name, member.commands).dump() + R"JS()) {
    api[method] = (args) => invoke(command, args);
  }
)JS" + std::string(member.methods) +
           "  bridge." + name + R"JS( = Object.freeze(api);
})();
)JS";
}

}  // namespace tavro::runtime
