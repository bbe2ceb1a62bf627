#pragma once

// The launcher entry of the application: the desktop's dock or task bar
// reads the window's badge count from its signals.

#include <string>
#include <string_view>

namespace tavro::runtime::gtk {

// The object path that the application's launcher-entry signals come from,
// made from its reverse-domain identifier as its other desktop names are:
// "com.tavro.desktop" gives "/com/tavro/desktop/launcher". Each element
// between dots becomes one path element in which every character that a path
// element cannot hold (any but A-Z, a-z, 0-9 and "_") is a "_"; empty
// elements are left out.
std::string launcher_entry_path(std::string_view app_identifier);

}  // namespace tavro::runtime::gtk
