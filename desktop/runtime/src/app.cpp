#include "tavro/runtime/app.hpp"

#include <cstdio>
#include <utility>

#include "tavro/runtime/state.hpp"

namespace tavro::runtime {

const AppContext& AppHandle::context() const { return state_->context; }

const Backend& AppHandle::backend() const { return *state_->backend; }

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
    state_->backend->restart_process();
    std::unreachable();  // a virtual call carries no noreturn
}

}  // namespace tavro::runtime
