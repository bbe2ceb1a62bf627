/*
 * Opens the single main window on index.html with the product title, a start size and a minimum
 * size, both page scripts injected and handle_download as its download handler. It then spawns the
 * detached update loop on a cloned app handle. A failed window build returns its error before the
 * loop is spawned, so no update check runs without a window.
 */
#include "tavro/main_window.hpp"

#include <functional>
#include <memory>

#include "tavro/build_settings.hpp"
#include "tavro/downloads.hpp"
#include "tavro/page_scripts.hpp"
#include "tavro/runtime/async.hpp"
#include "tavro/runtime/window.hpp"
#include "tavro/update_service.hpp"

namespace tavro {

runtime::Result<void> setup_main_window(runtime::App& app) {
    runtime::WebviewWindowBuilder builder(app, main_window_label, runtime::WebviewUrl::app_path("index.html"));
    builder.title(settings::product_name)
        .inner_size(1400.0, 900.0)
        .min_inner_size(960.0, 640.0)
        .initialization_script(offline_page_script)
        .initialization_script(download_page_script)
        .on_download(
            std::make_shared<const std::function<bool(runtime::Webview, runtime::DownloadEvent&)>>(handle_download));
    if (auto window = builder.build(); !window) {
        return std::unexpected(window.error());
    }
    // The window stays open, owned by the runtime; its handle is not kept.

    runtime::async_runtime::spawn(run_update_loop(app.handle().clone()));
    return {};
}

}  // namespace tavro
