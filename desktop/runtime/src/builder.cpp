/*
 * Builder collects plug-ins and a setup hook. build turns them into a shared AppState: it merges
 * the runtime's core commands and every plug-in's commands into one dispatch table, adds the
 * plug-ins' page-bridge member scripts, then initialises each plug-in in list order with its
 * settings from the config, keeping the returned services and page scripts. build_and_run starts
 * the backend's event loop, runs the setup hook from inside it, and ends the process with the
 * loop's exit code. Any failing step returns an Error and no state.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core_commands.hpp"
#include "tavro/runtime/app.hpp"
#include "tavro/runtime/page_scripts.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {

// The default hook succeeds without doing anything.
Builder::Builder(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), setup_([](App&) -> Result<void> { return {}; }) {}

Builder& Builder::plugin(Plugin plugin) {
    // A plug-in whose name was already added replaces the earlier one and moves to the end, so
    // initialisation follows the last registration.
    std::erase_if(plugins_, [&](const Plugin& p) { return p.name == plugin.name; });
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    custom_setup_ = true;
    return *this;
}

std::vector<std::string> Builder::plugin_names() const {
    std::vector<std::string> names;
    for (const auto& p : plugins_) names.push_back(p.name);
    return names;
}

namespace {

using DispatchTable = decltype(AppState::commands);

Result<void> add_command(DispatchTable& dispatch, const std::string& command, const std::string& plugin,
                         CommandHandler handler) {
    const auto [known, added] = dispatch.try_emplace(command, plugin, std::move(handler));
    if (added) return {};
    const auto& owner = known->second.first;
    // An empty owner stands for the runtime's core commands.
    const std::string first = owner.empty() ? "the runtime" : "the plug-in " + owner;
    return std::unexpected(
        Error{ErrorCode::command_already_registered,
              "the plug-in " + plugin + " registers the command " + command + ", which " + first + " carries out"});
}

// The runtime's own commands and those of every plug-in; a command has one owner.
Result<DispatchTable> dispatch_table(std::vector<Plugin>& plugins) {
    DispatchTable dispatch;
    // Core commands are entered first, so a plug-in naming a core command gets
    // command_already_registered instead of replacing it.
    for (const auto& [command, handler] : core_commands()) dispatch.try_emplace(command, std::string(), handler);
    for (auto& plugin : plugins) {
        for (auto& [command, handler] : plugin.commands) {
            if (auto added = add_command(dispatch, command, plugin.name, std::move(handler)); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    return dispatch;
}

// With the page-bridge object on, the registered plug-ins' members follow the
// core script, in the byte order of the plug-ins' names.
void add_page_bridge_members(AppState& state, const std::vector<Plugin>& plugins) {
    if (!state.context.global_page_scripts) return;
    std::vector<const Plugin*> members;
    for (const auto& plugin : plugins) {
        if (plugin.page_member) members.push_back(&plugin);
    }
    // Sorted by name as byte strings, so a plug-in "zoom" is added after "alpha" whatever their
    // registration order.
    std::ranges::sort(members, {}, &Plugin::name);
    for (const auto* plugin : members) {
        state.page_bridge_members.push_back(page_bridge_member_script(plugin->name, *plugin->page_member));
    }
    // Member scripts go after whatever global_page_scripts already holds.
    for (const auto& script : state.page_bridge_members) state.context.global_page_scripts->push_back(script);
}

Result<std::shared_ptr<PluginService>> init_plugin(const Plugin& plugin, App& app) {
    // A plug-in without init still gets an entry in services, with a null service.
    if (!plugin.init) return nullptr;
    const auto& settings = app.state()->context.config.plugin_settings;
    const auto entry = settings.find(plugin.name);
    // A plug-in with no settings in the config receives a null JSON value.
    auto service = plugin.init(app, entry != settings.end() ? entry->second : nlohmann::json());
    if (!service)
        return std::unexpected(Error{ErrorCode::plugin_initialization, plugin.name + ": " + service.error().message});
    return service;
}

}  // namespace

Result<std::shared_ptr<AppState>> Builder::build(AppContext context) && {
    auto dispatch = dispatch_table(plugins_);
    if (!dispatch) return std::unexpected(dispatch.error());
    auto state =
        std::make_shared<AppState>(AppState{std::move(context), std::move(backend_), {}, {}, {}, std::move(*dispatch)});
    // Member scripts are in place before any plug-in's init runs.
    add_page_bridge_members(*state, plugins_);
    App app(state);
    // The first init failure stops the loop, and the state built so far is dropped with the
    // returned error.
    for (auto& plugin : plugins_) {
        auto service = init_plugin(plugin, app);
        if (!service) return std::unexpected(service.error());
        state->services.emplace_back(plugin.name, std::move(*service));
        for (auto& script : plugin.page_scripts) state->plugin_page_scripts.push_back(std::move(script));
    }
    return state;
}

Error Builder::build_and_run(AppContext context) && {
    // The hook is taken out before the builder is consumed, so the loop's callback owns it.
    auto hook = std::move(setup_);
    auto built = std::move(*this).build(std::move(context));
    if (!built) return built.error();
    auto state = std::move(*built);

    std::optional<Error> setup_failure;
    // The callback captures by reference, and setup_failure is read only after run_event_loop has
    // returned.
    const auto code = state->backend->run_event_loop(state->context, [&] {
        App app(state);
        state->context.assets.prepare(app);
        auto run_once = std::move(hook);
        if (auto result = run_once(app); !result) {
            const Error& error = result.error();
            std::fprintf(stderr, "Failed to set up the application: %s\n", error.debug().c_str());
            setup_failure = Error{ErrorCode::setup, error.debug()};
            state->backend->exit_event_loop(1);
        }
    });
    if (!code) return code.error();
    // A setup failure is returned in place of the exit code 1 it asked the loop to end with.
    if (setup_failure) return *setup_failure;
    // std::_Exit skips static destructors and atexit handlers, so output buffers are flushed by
    // hand first; on success this function does not return.
    std::fflush(nullptr);
    std::_Exit(*code);
}

}  // namespace tavro::runtime
