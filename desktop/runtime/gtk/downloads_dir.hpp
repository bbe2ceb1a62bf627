#pragma once

#include <filesystem>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::gtk {

// The user's Downloads folder; fails when it is not defined or does not exist.
Result<std::filesystem::path> downloads_dir();

}  // namespace tavro::runtime::gtk
