/*
 * Picks the Win32 back-end on Windows and GTK elsewhere, runs the program, then always exits with
 * fatal_exit_code.
 */
#include "tavro/run.hpp"

#ifdef _WIN32
#include "tavro/runtime/win32/backend.hpp"
namespace native = tavro::runtime::win32;
#else
#include "tavro/runtime/gtk/backend.hpp"
namespace native = tavro::runtime::gtk;
#endif

int main() {
    static_cast<void>(tavro::run(native::make_backend()));  // reported already
    return tavro::fatal_exit_code;
}
