/*
 * Webview forwards the downloads folder and script evaluation to the app's backend.
 * WebviewWindowBuilder gathers window options through chained setters, and build passes those
 * options to the backend, which creates the window.
 */
#include "tavro/runtime/window.hpp"

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {

Result<std::filesystem::path> Webview::download_dir() const { return app_->backend->downloads_dir(); }

Result<void> Webview::eval(std::string_view script) const { return app_->backend->eval(label_, script); }

WebviewWindowBuilder::WebviewWindowBuilder(App& app, std::string label, WebviewUrl url) : app_(app) {
    options_.label = std::move(label);
    options_.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
    options_.title = std::move(title);
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
    options_.width = width;
    options_.height = height;
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
    options_.min_size = {width, height};
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string_view script) {
    // Each call adds one more script and keeps the ones added before.
    options_.init_scripts.emplace_back(script);
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_download(DownloadHandler handler) {
    options_.on_download = std::move(handler);
    return *this;
}

Result<WebviewWindow> WebviewWindowBuilder::build() {
    const auto& state = app_.state();
    // The label is copied before options_ is moved into create_window, because the returned window
    // needs it. After build, the builder's options are in a moved-from state.
    std::string label = options_.label;
    if (auto built = state->backend->create_window(state, std::move(options_)); !built) {
        return std::unexpected(built.error());
    }
    return WebviewWindow(state, std::move(label));
}

}  // namespace tavro::runtime
