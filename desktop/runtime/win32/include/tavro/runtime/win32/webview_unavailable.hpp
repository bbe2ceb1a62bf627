#pragma once

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::win32 {

// What every window operation of this build reports: the web view of Windows
// is not part of it, so no window, page or event loop can be offered.
Error webview_unavailable();

}  // namespace tavro::runtime::win32
