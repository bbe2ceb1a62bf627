#pragma once

// The message-dialog plug-in's page side: its page command, its member of the
// page-bridge object, and the page script that puts the page's alert and
// confirm on native dialogs.

#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::dialog {

// Adds the message command, the page-bridge member and the alert and confirm
// page script to the plug-in. Adding them twice changes nothing.
void add_page_commands(Plugin& plugin);

}  // namespace tavro::runtime::dialog
