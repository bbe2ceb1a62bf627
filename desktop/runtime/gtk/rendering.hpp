#pragma once

// How the web view paints.

#include <filesystem>

namespace tavro::runtime::gtk {

// True when the folder of DRM devices holds a render node (renderD*), that is
// when a GPU can take the web view's compositing.
bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace tavro::runtime::gtk
