#pragma once

// The Windows back-end: the operations of Windows, without the Windows web view.

#include <memory>

#include "tavro/runtime/backend.hpp"

namespace tavro::runtime::win32 {

std::unique_ptr<Backend> make_backend();

}  // namespace tavro::runtime::win32
