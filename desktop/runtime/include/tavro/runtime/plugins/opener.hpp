#pragma once

// The external opener plug-in.

#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::opener {

inline constexpr char plugin_name[] = "opener";

// With link handling on, the plug-in adds its link-click page script.
Plugin init(bool open_links);

}  // namespace tavro::runtime::opener
