#pragma once

// The external opener plug-in.

#include <array>
#include <string_view>

#include "tavro/runtime/commands.hpp"
#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::opener {

inline constexpr char plugin_name[] = "opener";

// The page commands of the plug-in's namespace: its default permission set
// (opening an address, showing an item in its folder), which it carries out,
// then opening a path, which it does not.
inline constexpr std::array<std::string_view, 2> default_command_names = {"open_url", "show_item_in_folder"};
inline constexpr std::array<std::string_view, 1> other_command_names = {"open_path"};
inline constexpr commands::Family page_commands{plugin_name, plugin_name, default_command_names, other_command_names};
inline constexpr std::string_view open_url_command = "opener.open_url";
inline constexpr std::string_view show_item_in_folder_command = "opener.show_item_in_folder";

// With link handling on, the plug-in adds its link-click page script.
Plugin init(bool open_links);

}  // namespace tavro::runtime::opener
