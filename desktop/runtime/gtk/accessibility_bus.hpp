#pragma once

// The accessibility bus, asked for early.

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace tavro::runtime::gtk {

// Asks the accessibility bus service (org.a11y.Bus) for the bus's address,
// which starts both, and returns without waiting for the answer. The engine
// asks that service the same, synchronously, on the main thread, before it
// starts its first web process; where the service is not yet running (the
// first accessible program of a session), the session bus starts it then,
// and the start of the page waits for it. Asked for at the program's start,
// it starts beside GTK's and the web view's own start instead.
//
// The engine asks whatever GTK's NO_AT_BRIDGE says, so this starts nothing
// that would not be started anyway; nothing is asked where the accessibility
// bus's address is already given (AT_SPI_BUS_ADDRESS). Gives the session
// bus the request went out on, to be kept while the program runs (the
// engine, GTK and the notifications share it), or nothing where no request
// was sent; no session bus is no failure.
GObjectPtr<GDBusConnection> wake_accessibility_bus();

}  // namespace tavro::runtime::gtk
