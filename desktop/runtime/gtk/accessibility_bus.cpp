#include "accessibility_bus.hpp"

namespace tavro::runtime::gtk {

SessionBus wake_accessibility_bus() {
    if (g_getenv("AT_SPI_BUS_ADDRESS") != nullptr) return SessionBus();
    return SessionBus::connect([](GDBusConnection* bus) {
        // The question itself, not only a start of the service: the service
        // starts the accessibility bus when it is first asked for its
        // address. No reply is asked for; the session bus starts the service
        // and hands it the question all the same.
        g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    });
}

}  // namespace tavro::runtime::gtk
