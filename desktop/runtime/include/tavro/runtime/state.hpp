#pragma once

// The application's shared state. Internal to the runtime and its back-ends.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/context.hpp"
#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime {

struct AppState {
    AppContext context;
    std::unique_ptr<Backend> backend;
    std::vector<std::pair<std::string, std::shared_ptr<PluginService>>> services;  // registration order
    std::vector<std::string> plugin_page_scripts;                                 // in plug-in order
    std::map<std::string, std::pair<std::string, CommandHandler>> commands;       // command -> (plug-in, handler)
};

}  // namespace tavro::runtime
