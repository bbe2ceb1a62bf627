#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

using CommandResult = Result<nlohmann::json>;
// A page command that fails: its message is what the page is answered.
inline std::unexpected<Error> command_failure(std::string message) {
    return std::unexpected(Error{ErrorCode::command, std::move(message)});
}
// A task: a handler that waits (for the main thread, a dialog, blocking work)
// parks and holds no worker. The context and the arguments outlive the task.
using CommandHandler =
    std::function<async_runtime::Task<CommandResult>(const CommandContext&, const nlohmann::json& args)>;

// The plug-in's member of the page-bridge object, window.__tavroBridge.<name>.
struct PageBridgeMember {
    // The commands of the plug-in's namespace, by their own names, whether the
    // plug-in carries them out or not: the member has one method for each.
    std::vector<std::string> commands;
    // A page-script fragment that adds methods to `api` or replaces some; it
    // may use `invoke(command, args)`. A text built into the program.
    std::string_view methods;
};

// A plug-in ready to be registered with the builder.
struct Plugin {
    using Init = std::function<Result<std::shared_ptr<PluginService>>(App&, const nlohmann::json& settings)>;

    std::string name;
    Init init;  // called once when the application is built; settings are its entry of plugin_settings (or null)
    std::vector<std::string> page_scripts;           // added to every web view, after the runtime's own
    std::map<std::string, CommandHandler> commands;  // full command name to handler
    std::optional<PageBridgeMember> page_member;     // offered when the page-bridge object is
};

}  // namespace tavro::runtime
