/*
 * Builds applications on the fake back-end for the updater's tests. test_context fills an
 * AppContext for package "Tavro" 0.1.1 with asset operations that find nothing. It stores non-null
 * JSON as the plug-in settings under "updater". build_app runs a Builder over that context, adds
 * the updater plug-in when asked, and returns an AppHandle or the build's error.
 */
#include "test_app.hpp"

#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/updater/updater.hpp"

namespace tavro::updater_test {
namespace {

struct NoAssets {};

// One table serves every context and lives for the whole program. Each operation does nothing or
// returns nothing.
const runtime::AssetOps& no_asset_ops() {
    static const runtime::AssetOps ops{
        .prepare = [](const void*, runtime::App&) {},
        .lookup = [](const void*, std::string_view) -> std::optional<std::vector<std::uint8_t>> {
            return std::nullopt;
        },
        .iterate =
            [](const void*) { return std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>{}; },
        .page_hashes = [](const void*, std::string_view) { return std::vector<runtime::HashSource>{}; },
    };
    return ops;
}

}  // namespace

runtime::AppContext test_context(const nlohmann::json& updater_settings) {
    runtime::AppContext context{
        .config = {},
        .package = {.name = "Tavro",
                    .version = runtime::semver::Version::parse("0.1.1").value(),
                    .authors = "Tavro",
                    .description = "Tavro desktop app",
                    .package_name = "tavro-desktop"},
        .icon_bytes = std::nullopt,
        .default_window_icon = std::nullopt,
        .access_control = {},
        .assets = runtime::Assets::boxed(NoAssets{}, no_asset_ops()),
        .global_page_scripts = std::nullopt,
    };
    context.config.app_identifier = "com.tavro.test";
    // A null JSON, the header's default, leaves no "updater" entry at all.
    if (!updater_settings.is_null()) context.config.plugin_settings.emplace("updater", updater_settings);
    return context;
}

runtime::Result<runtime::AppHandle> build_app(runtime::AppContext context, bool with_updater) {
    runtime::Builder builder(runtime::fake::make_backend());
    if (with_updater) builder.plugin(runtime::updater::PluginBuilder().build());
    // build consumes the builder, so plug-ins must be added before this call.
    auto state = std::move(builder).build(std::move(context));
    if (!state) return std::unexpected(state.error());
    return runtime::AppHandle(std::move(*state));
}

}  // namespace tavro::updater_test
