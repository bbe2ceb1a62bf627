/*
 * Connects the updater plug-in to the app. The plug-in built by PluginBuilder::build reads its
 * settings once at init and registers an EndpointUpdaterService. updater(app) looks that service
 * up by plugin_name and asks it for an Updater. That Updater wraps an HTTP engine built from the
 * endpoints, the pubkey, the app's package and its build target. Updater::check and
 * Update::download_and_install hand their work to that engine.
 */
#include "tavro/runtime/updater/updater.hpp"

#include "tavro/runtime/updater/engine.hpp"
#include "tavro/runtime/updater/plugin_settings.hpp"

namespace tavro::runtime::updater {
namespace {

// Holds the settings read at start-up and builds a new updater per request.
class EndpointUpdaterService final : public UpdaterService {
public:
    explicit EndpointUpdaterService(PluginSettings settings) : settings_(std::move(settings)) {}

    Result<Updater> make_updater(const AppHandle& app) override {
        // The empty-endpoints error comes here, not at init, so the plug-in still registers
        // without endpoints.
        if (settings_.endpoints.empty()) {
            return std::unexpected(Error{ErrorCode::empty_endpoints, "the updater has no endpoints configured"});
        }
        return Updater(
            make_http_engine(app.clone(), plugin_engine_config(settings_.endpoints, settings_.pubkey,
                                                               app.context().package, app.backend().build_target())));
    }

private:
    PluginSettings settings_;
};

}  // namespace

Result<std::optional<Update>> Updater::check() const { return engine_->check(); }

Result<void> Update::download_and_install(const OnChunk& on_chunk, const OnFinish& on_finish) const {
    // An Update without an engine cannot install and reports an updater error.
    if (!engine) return std::unexpected(Error{ErrorCode::updater, "the update has no updater"});
    return engine->download_and_install(*this, on_chunk, on_finish);
}

Result<Updater> updater(const AppHandle& app) {
    auto service = app.service_as<UpdaterService>(plugin_name);
    if (!service) return std::unexpected(Error{ErrorCode::updater, "the updater plug-in is not registered"});
    return service->make_updater(app);
}

Plugin PluginBuilder::build() const {
    Plugin plugin;
    plugin.name = plugin_name;
    // Bad settings make init fail with the error from read_plugin_settings.
    plugin.init = [](App&, const nlohmann::json& settings) -> Result<std::shared_ptr<PluginService>> {
        auto read = read_plugin_settings(settings);
        if (!read) return std::unexpected(read.error());
        return std::make_shared<EndpointUpdaterService>(std::move(*read));
    };
    // The page bridge member carries the names of page_commands.
    plugin.page_member = PageBridgeMember{commands::names(page_commands), {}};
    return plugin;
}

}  // namespace tavro::runtime::updater
