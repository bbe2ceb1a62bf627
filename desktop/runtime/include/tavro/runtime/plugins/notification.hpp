#pragma once

// The notification plug-in.

#include <array>
#include <string_view>

#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::notification {

inline constexpr char plugin_name[] = "notification";

// The page commands of the plug-in's namespace, its default permission set in
// order. It carries out the permission queries and the three that show
// notifications; the others it does not.
inline constexpr std::array<std::string_view, 17> command_names = {
    "is_permission_granted", "request_permission",   "notify",
    "register_action_types", "add_listener",         "remove_listener",
    "cancel_pending",        "list_pending",         "remove_active",
    "list_active",           "check_permissions",    "show",
    "notify_several",        "list_channels",        "delete_channel",
    "create_channel",        "get_permission_state",
};
inline constexpr commands::Family page_commands{plugin_name, plugin_name, command_names, {}};

Plugin init();

}  // namespace tavro::runtime::notification
