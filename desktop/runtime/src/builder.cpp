#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/platform.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {

Builder::Builder() : setup_([](App&) -> std::expected<void, SetupError> { return {}; }) {}

Builder& Builder::plugin(Plugin plugin) {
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

std::expected<std::shared_ptr<AppState>, Error> Builder::build(AppContext context) && {
    auto state = std::make_shared<AppState>(AppState{std::move(context), nullptr, {}, {}, {}});
    state->backend = platform::make_backend(state->context);
    App app(state);
    for (auto& plugin : plugins_) {
        const auto& settings = state->context.config.plugin_settings;
        const auto entry = settings.find(plugin.name);
        const nlohmann::json none;
        auto service = plugin.init ? plugin.init(app, entry != settings.end() ? entry->second : none)
                                   : std::expected<std::shared_ptr<PluginService>, Error>(nullptr);
        if (!service) {
            return std::unexpected(Error{"PluginInitialization", plugin.name + ": " + service.error().message});
        }
        state->services.emplace_back(plugin.name, std::move(*service));
        for (auto& script : plugin.page_scripts) state->plugin_page_scripts.push_back(std::move(script));
        for (auto& [command, handler] : plugin.commands) {
            state->commands.emplace(command, std::pair{plugin.name, std::move(handler)});
        }
    }
    return state;
}

Error Builder::build_and_run(AppContext context) && {
    auto hook = std::move(setup_);
    auto built = std::move(*this).build(std::move(context));
    if (!built) return built.error();
    auto state = std::move(*built);

    std::optional<Error> setup_failure;
    const auto code = state->backend->run_event_loop([&] {
        App app(state);
        state->context.assets.prepare(app);
        auto run_once = std::move(hook);
        if (auto result = run_once(app); !result) {
            const Error& error = *result.error();
            std::fprintf(stderr, "Failed to set up the application: %s\n", error.debug().c_str());
            setup_failure = Error{"Setup", error.debug()};
            state->backend->exit_event_loop(1);
        }
    });
    if (!code) return code.error();
    if (setup_failure) return *setup_failure;
    std::fflush(nullptr);
    std::_Exit(*code);
}

}  // namespace tavro::runtime
