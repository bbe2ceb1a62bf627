#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavro/runtime/async.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

class App;
class AppHandle;
struct CommandCall;

// The state a plug-in keeps in the application once it is set up.
class PluginService {
public:
    virtual ~PluginService() = default;
};

// What a page command handler receives besides its arguments.
struct CommandContext {
    const AppHandle& app;
    const CommandCall& call;
    // The allow and deny values of the scopes that admitted the call.
    std::vector<nlohmann::json> command_allow, command_deny;
    std::vector<nlohmann::json> global_allow, global_deny;
};

using CommandResult = std::expected<nlohmann::json, std::string>;
// A task: a handler that waits (for the main thread, a dialog, blocking work)
// parks and holds no worker. The context and the arguments outlive the task.
using CommandHandler =
    std::function<async_runtime::Task<CommandResult>(const CommandContext&, const nlohmann::json& args)>;

// A plug-in ready to be registered with the builder.
struct Plugin {
    using Init = std::function<std::expected<std::shared_ptr<PluginService>, Error>(App&, const nlohmann::json& settings)>;

    std::string name;
    Init init;  // called once when the application is built; settings are its entry of plugin_settings (or null)
    std::vector<std::string> page_scripts;  // added to every web view, after the runtime's own
    std::map<std::string, CommandHandler> commands;  // full command name to handler
};

}  // namespace tavro::runtime
