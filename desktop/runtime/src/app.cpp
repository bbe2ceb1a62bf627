#include "tavro/runtime/app.hpp"

#include <cstdio>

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
    // The windows stay open until the process ends, so a step that fails
    // after this call leaves the program as it was.
    state_->backend->cleanup_before_exit();
    std::fflush(nullptr);
}

void AppHandle::restart() const {
    cleanup_before_exit();
    platform::restart_process();
}

}  // namespace tavro::runtime
