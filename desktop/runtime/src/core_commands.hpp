#pragma once

// The page commands of the runtime's own modules that it carries out.

#include <map>
#include <string>

#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime {

const std::map<std::string, CommandHandler, std::less<>>& core_commands();

}  // namespace tavro::runtime
