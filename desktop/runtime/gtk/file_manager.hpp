#pragma once

// The desktop's file manager, asked over D-Bus to show items in their folder.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavro::runtime::gtk {

// How long the file manager has to answer. Long enough for one that the
// session bus is still starting; short enough that the folder opened in its
// place still answers the user's click.
inline constexpr std::chrono::milliseconds file_manager_answer_limit{10'000};

// Runs the work once on the main loop after the delay.
using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
// The main loop's own timer.
Timer main_loop_timer();

// Asks the file manager on the bus (org.freedesktop.FileManager1.ShowItems)
// to show the items, given as file URIs, selected in their folder, and
// answers on the main loop, once: true when the file manager said that it
// did; false when there is no bus (null), no file manager on it, the file
// manager answered with an error, or it gave no answer before the timer ran
// out, started with the limit when the question goes out. Nothing waits: the
// call returns at once.
void ask_file_manager_to_show(GDBusConnection* bus, const std::vector<std::string>& uris,
                              std::chrono::milliseconds limit, const Timer& timer, std::function<void(bool)> shown);

}  // namespace tavro::runtime::gtk
