#pragma once

// The notification plug-in.

#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime::notification {

inline constexpr char plugin_name[] = "notification";

Plugin init();

}  // namespace tavro::runtime::notification
