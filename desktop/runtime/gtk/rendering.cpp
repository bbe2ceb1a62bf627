/*
 * Probes for a GPU render node and sets the CPU painting variables that the user has left unset.
 */
#include "rendering.hpp"

#include <glib.h>

#include <system_error>

namespace tavro::runtime::gtk {

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    // A folder that cannot be opened or a step that fails sets error and ends the loop, which
    // gives false rather than throwing.
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

std::vector<std::string> set_cpu_painting_environment() {
    std::vector<std::string> set;
    for (const auto& [variable, value] : cpu_painting_environment) {
        if (g_getenv(variable) != nullptr) continue;  // the user's choice
        // Only variables that g_setenv reports as set are named.
        if (g_setenv(variable, value, TRUE)) set.emplace_back(variable);
    }
    return set;
}

}  // namespace tavro::runtime::gtk
