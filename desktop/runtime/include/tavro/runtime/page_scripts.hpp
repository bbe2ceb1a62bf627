#pragma once

// The runtime's global page scripts: the page-bridge object window.__tavroBridge
// with the core modules, and the members that the registered plug-ins add to
// it. Each is built on window.__tavroInternals.invoke and does nothing where
// the object it extends is missing.

#include <string>
#include <string_view>
#include <vector>

namespace tavro::runtime {

struct PageBridgeMember;

// The name of the global page-bridge object.
inline constexpr std::string_view page_bridge_global = "__tavroBridge";

// Defines the object with the modules app, event, image, menu, path,
// resources, tray, webview and window.
std::string_view core_page_script();

// The runtime's own global page scripts: the core script. When the application
// is built, the members of its registered plug-ins follow it.
std::vector<std::string_view> global_page_scripts();

// The script that adds a plug-in's member, __tavroBridge.<plugin_name>: one
// method per command of its namespace, then the member's own methods.
std::string page_bridge_member_script(std::string_view plugin_name, const PageBridgeMember& member);

}  // namespace tavro::runtime
