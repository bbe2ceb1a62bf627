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
    std::vector<std::string> plugin_page_scripts;                                  // in plug-in order
    // The registered plug-ins' members of the page-bridge object; the
    // context's global page scripts view them.
    std::vector<std::string> page_bridge_members;
    // Every command that is carried out: command -> (plug-in, handler); the
    // plug-in is empty for the runtime's own commands.
    std::map<std::string, std::pair<std::string, CommandHandler>, std::less<>> commands;
};

}  // namespace tavro::runtime
