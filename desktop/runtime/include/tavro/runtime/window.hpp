#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

class App;
struct AppState;

// The address a window opens: a page of the program's own, or an external one.
struct WebviewUrl {
    enum class Kind { app, external };
    Kind kind = Kind::app;
    std::string value;

    static WebviewUrl app_path(std::string path) { return {Kind::app, std::move(path)}; }
};

// The web view asks where to save a download.
struct DownloadRequested {
    std::string url;
    // On entry the web view's suggested file name (it may be empty); the
    // handler replaces it with the file to save, which it has reserved.
    std::filesystem::path destination;
};

// A download ended. The runtime moves a completed file into the destination
// that the handler gave; it neither makes nor removes that file otherwise.
struct DownloadFinished {
    std::string url;
    // The destination that the handler gave the request, whether or not the
    // download completed; none when the download ended before it had one.
    std::optional<std::filesystem::path> path;
    bool success = false;
};

using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;

class Webview;
using DownloadHandler = std::shared_ptr<const std::function<bool(Webview, DownloadEvent&)>>;

// Handle of a window's web view, as the runtime passes it to callbacks.
class Webview {
public:
    Webview(std::shared_ptr<AppState> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

    [[nodiscard]] const std::string& label() const { return label_; }
    // Path service: the user's Downloads folder, or an error when it is not known.
    [[nodiscard]] Result<std::filesystem::path> download_dir() const;
    // Hands a script to the page; says only whether it could be handed over.
    Result<void> eval(std::string_view script) const;

private:
    std::shared_ptr<AppState> app_;
    std::string label_;
};

// Everything a window is built from.
struct WindowOptions {
    std::string label;
    WebviewUrl url;
    std::string title;
    double width = 800, height = 600;
    std::optional<std::pair<double, double>> min_size;
    std::vector<std::string> init_scripts;  // main frame, document start, in order
    DownloadHandler on_download;
};

// A built window; dropping it leaves the window open, owned by the runtime.
class WebviewWindow {
public:
    WebviewWindow(std::shared_ptr<AppState> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}
    [[nodiscard]] const std::string& label() const { return label_; }

private:
    std::shared_ptr<AppState> app_;
    std::string label_;
};

class WebviewWindowBuilder {
public:
    WebviewWindowBuilder(App& app, std::string label, WebviewUrl url);

    WebviewWindowBuilder& title(std::string title);
    WebviewWindowBuilder& inner_size(double width, double height);
    WebviewWindowBuilder& min_inner_size(double width, double height);
    WebviewWindowBuilder& initialization_script(std::string_view script);
    WebviewWindowBuilder& on_download(DownloadHandler handler);
    Result<WebviewWindow> build();

private:
    App& app_;
    WindowOptions options_;
};

}  // namespace tavro::runtime
