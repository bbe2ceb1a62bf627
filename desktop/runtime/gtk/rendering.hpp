#pragma once

// How the web view paints.

#include <filesystem>

namespace tavro::runtime::gtk {

// True when the folder of DRM devices holds a render node (renderD*), that is
// when a GPU can take the web view's compositing.
bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

// The environment variable that turns GDK's OpenGL off, and its value.
inline constexpr char gdk_gl_variable[] = "GDK_GL";
inline constexpr char gdk_gl_off[] = "disable";

// Turns GDK's OpenGL off for this process and the engine's processes, which
// inherit its environment, unless the user set GDK_GL already. True when it
// did: programs started for the user are then to get the variable removed.
// GDK reads it once, when it starts; the environment is the process's, so
// only to be called while no other thread runs.
bool turn_gdk_gl_off();

}  // namespace tavro::runtime::gtk
