#pragma once

// The updater's paths and UTF-8 text are the runtime's (tavro/runtime/text.hpp).

#include "tavro/runtime/text.hpp"
