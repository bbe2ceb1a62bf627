#include "rendering.hpp"

#include <glib.h>

#include <system_error>

namespace tavro::runtime::gtk {

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

bool turn_gdk_gl_off() {
    if (g_getenv(gdk_gl_variable) != nullptr) return false;  // the user's choice
    return g_setenv(gdk_gl_variable, gdk_gl_off, TRUE);
}

}  // namespace tavro::runtime::gtk
