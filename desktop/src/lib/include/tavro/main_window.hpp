#pragma once

#include <expected>

#include "tavro/runtime/app.hpp"

namespace tavro {

// The label of the only window.
inline constexpr char main_window_label[] = "main";

// The setup hook: opens the main window on the start page and starts the
// update service.
runtime::Result<void> setup_main_window(runtime::App& app);

}  // namespace tavro
