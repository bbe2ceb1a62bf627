#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/context.hpp"
#include "tavro/runtime/error.hpp"
#include "tavro/runtime/plugin.hpp"

namespace tavro::runtime {

struct AppState;

// A clone of the reference-counted application; may move to any thread.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

    [[nodiscard]] AppHandle clone() const { return *this; }
    [[nodiscard]] const AppContext& context() const;
    // The platform under the application.
    [[nodiscard]] const Backend& backend() const;
    // The service of the plug-in registered under that name, or null.
    [[nodiscard]] std::shared_ptr<PluginService> service(std::string_view plugin_name) const;
    template <class Service>
    [[nodiscard]] std::shared_ptr<Service> service_as(std::string_view plugin_name) const {
        return std::dynamic_pointer_cast<Service>(service(plugin_name));
    }
    // Ends the program and starts it anew with the same arguments.
    [[noreturn]] void restart() const;
    // Releases what the runtime must before the process ends; leaves the
    // windows open.
    void cleanup_before_exit() const;

    [[nodiscard]] const std::shared_ptr<AppState>& state() const { return state_; }

private:
    std::shared_ptr<AppState> state_;
};

// Mutable access to the application while it is set up.
class App {
public:
    explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] AppHandle handle() const { return AppHandle(state_); }
    [[nodiscard]] const std::shared_ptr<AppState>& state() const { return state_; }

private:
    std::shared_ptr<AppState> state_;
};

using SetupHook = std::move_only_function<Result<void>(App&)>;

// Collects the application before it is built.
class Builder {
public:
    // No plug-ins, a setup hook that does nothing, the application on this platform.
    explicit Builder(std::unique_ptr<Backend> backend);

    // Adds a plug-in after those present; one under the same name is removed first.
    Builder& plugin(Plugin plugin);
    Builder& setup(SetupHook hook);

    [[nodiscard]] std::vector<std::string> plugin_names() const;
    [[nodiscard]] bool has_setup_hook() const { return custom_setup_; }
    // The platform that the application will run on; its operations of the
    // operating system serve before the application is built.
    [[nodiscard]] const Backend& backend() const { return *backend_; }

    // Builds the application and runs the event loop on this thread. Comes back
    // only with an error; otherwise the process ends with the loop's exit code.
    [[nodiscard]] Error build_and_run(AppContext context) &&;

    // Builds the application without running it (tests, and build_and_run itself).
    [[nodiscard]] Result<std::shared_ptr<AppState>> build(AppContext context) &&;

private:
    std::unique_ptr<Backend> backend_;
    std::vector<Plugin> plugins_;
    SetupHook setup_;
    bool custom_setup_ = false;
};

}  // namespace tavro::runtime
