#pragma once

// The runtime's global page scripts: the page-bridge object window.__tavroBridge
// with the core modules, and the members that the plug-ins add to it. Each is
// built on window.__tavroInternals.invoke and does nothing where the object it
// extends is missing.

#include <string_view>
#include <vector>

namespace tavro::runtime {

// The name of the global page-bridge object.
inline constexpr std::string_view page_bridge_global = "__tavroBridge";

// Defines the object with the modules app, event, image, menu, path,
// resources, tray, webview and window.
std::string_view core_page_script();

namespace dialog {
std::string_view page_script();  // __tavroBridge.dialog
}
namespace notification {
std::string_view page_script();  // __tavroBridge.notification
}
namespace opener {
std::string_view page_script();  // __tavroBridge.opener
}
namespace updater {
std::string_view page_script();  // __tavroBridge.updater
}

// The five, in the order in which pages run them.
std::vector<std::string_view> global_page_scripts();

}  // namespace tavro::runtime
