#include "tavro/runtime/app.hpp"

#include "tavro/runtime/platform.hpp"
#include "tavro/runtime/state.hpp"

namespace tavro::runtime {

const AppContext& AppHandle::context() const { return state_->context; }

std::shared_ptr<PluginService> AppHandle::service(std::string_view plugin_name) const {
    for (const auto& [name, service] : state_->services) {
        if (name == plugin_name) return service;
    }
    return nullptr;
}

void AppHandle::cleanup_before_exit() const {
    auto* backend = state_->backend.get();
    backend->run_on_main([backend] { backend->close_all_windows(); });
}

void AppHandle::restart() const {
    cleanup_before_exit();
    platform::restart_process();
}

}  // namespace tavro::runtime
