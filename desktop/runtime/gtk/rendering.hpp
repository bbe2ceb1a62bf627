#pragma once

// How the web view paints.

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::runtime::gtk {

// True when the folder of DRM devices holds a render node (renderD*), that is
// when a GPU can take the web view's compositing.
bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

struct EnvironmentSetting {
    const char* variable;
    const char* value;
};

// What the environment says where the web view paints on the CPU:
// - GDK's OpenGL off: opening the display, GDK would otherwise probe GLX (in
//   this process and in the engine's web process, which opens the display
//   too) and create Mesa's software GL screen, with LLVM, in both;
// - the engine's accelerated compositing off for the whole web context: the
//   view's policy alone leaves the engine preparing its GPU buffer sharing
//   (EGL and Mesa's software renderer again) when the context is created,
//   before the first web process is started; with the variable that work
//   comes after the web process has been started, beside its own start.
// The engine's processes inherit the environment.
inline constexpr EnvironmentSetting cpu_painting_environment[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
};

// Sets each variable of cpu_painting_environment that the user has not set,
// and returns the names of those it set: programs started for the user are
// to get them removed. GDK and the engine read them once, when they start;
// the environment is the process's, so only to be called while no other
// thread runs.
std::vector<std::string> set_cpu_painting_environment();

}  // namespace tavro::runtime::gtk
