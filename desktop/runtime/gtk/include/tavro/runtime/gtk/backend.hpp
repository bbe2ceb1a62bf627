#pragma once

// The Linux back-end: GTK 3 and WebKitGTK 4.1.

#include <memory>

#include "tavro/runtime/backend.hpp"

namespace tavro::runtime::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace tavro::runtime::gtk
