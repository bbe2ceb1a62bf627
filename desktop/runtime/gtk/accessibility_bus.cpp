#include "accessibility_bus.hpp"

namespace tavro::runtime::gtk {

GObjectPtr<GDBusConnection> wake_accessibility_bus() {
    if (g_getenv("AT_SPI_BUS_ADDRESS") != nullptr) return nullptr;
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) return nullptr;
    // The question itself, not only a start of the service: the service
    // starts the accessibility bus when it is first asked for its address.
    // No reply is asked for; the session bus starts the service and hands it
    // the question all the same.
    g_dbus_connection_call(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    return bus;
}

}  // namespace tavro::runtime::gtk
