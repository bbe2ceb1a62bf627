/*
 * Builds the application's runtime context from the built-in configuration, the given asset store
 * and the platform back-end. A failure to read package metadata or to build command grants ends
 * the build with that error. The back-end's default window icon may be absent and is carried as it
 * is.
 */
#include "tavro/app_context.hpp"

#include <utility>

#include "tavro/built_in_config.hpp"
#include "tavro/command_grants.hpp"
#include "tavro/permission_manifests.hpp"
#include "tavro/runtime/page_scripts.hpp"

namespace tavro {

runtime::Result<runtime::AppContext> build_app_context(AssetStore assets, const runtime::Backend& platform) {
    auto config = built_in_config();
    auto boxed_assets = runtime::Assets::boxed(std::move(assets), asset_store_ops);
    auto default_window_icon = platform.load_default_window_icon();
    auto package = package_meta();
    if (!package) return std::unexpected(std::move(package.error()));
    auto manifests = build_permission_manifests();
    // Grants are built from the manifests before both are joined into the access tables.
    auto grants = build_command_grants(manifests);
    if (!grants) return std::unexpected(std::move(grants.error()));
    runtime::access::Authority access_control(
        runtime::access::AccessControlTables::join(std::move(manifests), std::move(*grants)));
    return runtime::AppContext{
        .config = std::move(config),
        .package = std::move(*package),
        .icon_bytes = std::nullopt,
        .default_window_icon = std::move(default_window_icon),
        .access_control = std::move(access_control),
        .assets = std::move(boxed_assets),
        .global_page_scripts = runtime::global_page_scripts(),
    };
}

runtime::Result<runtime::AppContext> context_thread_body(AssetStore assets, const runtime::Backend& platform) {
    return build_app_context(std::move(assets), platform);
}

}  // namespace tavro
