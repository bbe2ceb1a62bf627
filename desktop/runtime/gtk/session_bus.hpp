#pragma once

// The session bus, connected to without waiting for it.

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::gtk {

// GLib's shared connection to the session bus (the one GTK, the engine and
// the notifications use too), as the program holds it. It is made on a
// thread of GIO's own, so that the main thread never waits for the bus, and
// kept once made; the connection's users are answered on the main thread.
// Every member is called on the main thread, the thread that runs the
// default main context; copies share one connection.
class SessionBus {
public:
    // The connection, borrowed for the call, or why there is none.
    using Use = std::function<void(Result<GDBusConnection*>)>;
    // A message that goes out on the connection the moment it is made, from
    // the thread that made it: it leaves before the main loop hears of the
    // connection, whatever the main thread is busy with.
    using FirstMessage = std::function<void(GDBusConnection*)>;

    // Asks for the connection when it is first used.
    SessionBus();
    // Asks for the connection now, and sends first on it once it is there.
    static SessionBus connect(FirstMessage first);

    // Gives use the connection: at once when it is there; otherwise once it
    // is made or has failed, after every use asked for before. A failed
    // connection is not kept: the next use asks again.
    void use(Use use) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tavro::runtime::gtk
