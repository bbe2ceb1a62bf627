#pragma once

// The accessibility bus, asked for early.

#include "session_bus.hpp"

namespace tavro::runtime::gtk {

// Asks the accessibility bus service (org.a11y.Bus) for the bus's address,
// which starts both, without waiting for the answer or for the session bus.
// The engine asks that service the same, synchronously, on the main thread,
// before it starts its first web process; where the service is not yet
// running (the first accessible program of a session), the session bus
// starts it then, and the start of the page waits for it. Asked for at the
// program's start, it starts beside GTK's and the web view's own start
// instead.
//
// The engine asks whatever GTK's NO_AT_BRIDGE says, so this starts nothing
// that would not be started anyway; nothing is asked where the accessibility
// bus's address is already given (AT_SPI_BUS_ADDRESS). Gives the session bus
// that the question goes out on as soon as it is connected, on GIO's thread
// and not on the main loop, which may by then be busy with the engine's own
// question; or, where nothing is asked, the session bus that connects when
// first used. It is kept while the program runs (the engine, GTK and the
// notifications share it); no session bus is no failure.
SessionBus wake_accessibility_bus();

}  // namespace tavro::runtime::gtk
