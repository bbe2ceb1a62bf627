#pragma once

// The runtime's own page commands, grouped by the module that provides them.
// A page command is named "<module>.<command>"; within its module a command
// goes by its own name alone. Each plug-in declares the commands of its own
// namespace in its header, in the same form.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::runtime::commands {

// One command family of the runtime, or the commands of one plug-in.
struct Family {
    std::string_view key;     // the key of its permission manifest
    std::string_view module;  // the first word of its command names
    // The commands of its default permission set, in the set's order.
    std::span<const std::string_view> defaults;
    // Its other commands.
    std::span<const std::string_view> others;

    [[nodiscard]] constexpr std::size_t size() const { return defaults.size() + others.size(); }
};

// The manifest key of the runtime's combined default set; the families' keys
// are this prefix, a colon and the family's module.
inline constexpr std::string_view core_key = "core";

// "<module>.<command>".
[[nodiscard]] inline std::string full_name(std::string_view module, std::string_view command) {
    std::string name;
    name.reserve(module.size() + 1 + command.size());
    name.append(module).append(".").append(command);
    return name;
}

// Every command of a family, its default set's first.
[[nodiscard]] inline std::vector<std::string> names(const Family& family) {
    std::vector<std::string> all(family.defaults.begin(), family.defaults.end());
    all.insert(all.end(), family.others.begin(), family.others.end());
    return all;
}

// ---- Application ---------------------------------------------------------

inline constexpr std::array<std::string_view, 8> app_defaults = {
    "get_version",     "get_name",           "get_runtime_version",   "get_identifier",
    "get_bundle_type", "add_event_listener", "remove_event_listener", "supports_several_windows",
};
inline constexpr std::array<std::string_view, 8> app_others = {
    "hide",
    "show",
    "get_default_window_icon",
    "exit",
    "list_data_stores",
    "remove_data_store",
    "set_theme",
    "set_dock_visible",
};

// ---- Events ----------------------------------------------------------------

inline constexpr std::array<std::string_view, 4> event_defaults = {
    "listen",
    "stop_listening",
    "emit",
    "emit_to_target",
};

// ---- Images ----------------------------------------------------------------

inline constexpr std::array<std::string_view, 5> image_defaults = {
    "create", "from_bytes", "from_file", "get_rgba", "get_size",
};

// ---- Menus -----------------------------------------------------------------

inline constexpr std::array<std::string_view, 22> menu_defaults = {
    "create",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "list_items",
    "find_item",
    "show_context_menu",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "get_text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_macos_windows_menu",
    "set_as_macos_help_menu",
    "is_checked",
    "set_checked",
    "set_icon",
};

// ---- Paths -----------------------------------------------------------------

inline constexpr std::array<std::string_view, 8> path_defaults = {
    "resolve_folder", "resolve", "normalize", "join", "folder_name", "extension", "base_name", "is_absolute",
};

// ---- Resources -------------------------------------------------------------

inline constexpr std::array<std::string_view, 1> resources_defaults = {"release"};

// ---- Tray icons ------------------------------------------------------------

inline constexpr std::array<std::string_view, 12> tray_defaults = {
    "create",
    "find_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_icon_folder",
    "set_icon_template",
    "set_icon_with_template",
    "set_menu_on_left_click",
};

// ---- Web views -------------------------------------------------------------

inline constexpr std::array<std::string_view, 4> webview_defaults = {
    "list_all",
    "get_position",
    "get_size",
    "internal_toggle_devtools",
};
inline constexpr std::array<std::string_view, 14> webview_others = {
    "create",
    "create_window",
    "close",
    "hide",
    "show",
    "print",
    "move_to_window",
    "clear_browsing_data",
    "set_auto_resize",
    "set_background_colour",
    "focus",
    "set_position",
    "set_size",
    "set_zoom",
};

// ---- Windows ---------------------------------------------------------------

inline constexpr std::array<std::string_view, 28> window_defaults = {
    "list_all",
    "get_scale_factor",
    "get_inner_position",
    "get_outer_position",
    "get_inner_size",
    "get_outer_size",
    "is_full_screen",
    "is_minimized",
    "is_maximized",
    "is_focused",
    "is_decorated",
    "is_resizable",
    "is_maximizable",
    "is_minimizable",
    "is_closable",
    "is_visible",
    "is_enabled",
    "get_title",
    "get_current_monitor",
    "get_primary_monitor",
    "get_monitor_at_point",
    "list_monitors",
    "get_cursor_position",
    "get_theme",
    "is_always_on_top",
    "get_activity_name",
    "get_scene_identifier",
    "internal_toggle_maximize",
};
inline constexpr std::array<std::string_view, 51> window_others = {
    "create",
    "close",
    "destroy",
    "show",
    "hide",
    "centre",
    "minimize",
    "unminimize",
    "maximize",
    "unmaximize",
    "toggle_maximize",
    "focus",
    "set_position",
    "set_size",
    "set_min_size",
    "set_max_size",
    "set_size_limits",
    "set_title",
    "set_title_bar_style",
    "set_decorated",
    "set_shadow",
    "set_effects",
    "set_icon",
    "set_overlay_icon",
    "set_cursor_position",
    "set_cursor_icon",
    "set_cursor_visible",
    "set_cursor_grab",
    "set_ignore_cursor_events",
    "set_in_taskbar",
    "set_badge_count",
    "set_badge_label",
    "set_progress_bar",
    "start_dragging",
    "start_resize_dragging",
    "set_always_on_top",
    "set_always_on_bottom",
    "set_on_all_workspaces",
    "set_full_screen",
    "set_full_screen_on_monitor",
    "set_simple_full_screen",
    "set_content_protected",
    "set_theme",
    "set_background_colour",
    "set_closable",
    "set_maximizable",
    "set_minimizable",
    "set_resizable",
    "set_enabled",
    "set_focusable",
    "request_attention",
};

// ---- The families, in the byte order of their keys -----------------------

inline constexpr std::array<Family, 9> runtime_families = {{
    {"core:app", "app", app_defaults, app_others},
    {"core:event", "event", event_defaults, {}},
    {"core:image", "image", image_defaults, {}},
    {"core:menu", "menu", menu_defaults, {}},
    {"core:path", "path", path_defaults, {}},
    {"core:resources", "resources", resources_defaults, {}},
    {"core:tray", "tray", tray_defaults, {}},
    {"core:webview", "webview", webview_defaults, webview_others},
    {"core:window", "window", window_defaults, window_others},
}};

// The order in which the runtime's combined default set lists the families.
inline constexpr std::array<std::string_view, 9> combined_default_order = {
    "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray",
};

[[nodiscard]] constexpr std::size_t count(std::span<const Family> families) {
    std::size_t n = 0;
    for (const auto& family : families) n += family.size();
    return n;
}
static_assert(count(runtime_families) == 165);

// ---- The commands that the runtime carries out itself ------------------

inline constexpr std::string_view window_set_badge_count = "window.set_badge_count";
inline constexpr std::string_view app_get_version = "app.get_version";
inline constexpr std::string_view app_get_name = "app.get_name";
inline constexpr std::string_view app_get_runtime_version = "app.get_runtime_version";
inline constexpr std::string_view app_get_identifier = "app.get_identifier";

}  // namespace tavro::runtime::commands
