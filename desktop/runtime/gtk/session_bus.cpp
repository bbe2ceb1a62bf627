#include "session_bus.hpp"

#include <utility>
#include <vector>

#include "gobject_ptr.hpp"

namespace tavro::runtime::gtk {

struct SessionBus::State {
    GObjectPtr<GDBusConnection> connection;
    bool connecting = false;
    std::vector<Use> waiting;  // in the order asked

    // What the connecting task carries to its thread and back.
    struct Request {
        std::shared_ptr<State> state;
        FirstMessage first;
    };

    // Asks for the connection on a thread of GIO's pool; the waiting uses
    // are answered on the main loop of the calling thread.
    static void start(std::shared_ptr<State> state, FirstMessage first) {
        state->connecting = true;
        GTask* task = g_task_new(nullptr, nullptr, connected, nullptr);
        g_task_set_task_data(task, new Request{std::move(state), std::move(first)},
                             [](gpointer data) { delete static_cast<Request*>(data); });
        g_task_run_in_thread(task, connect_in_thread);
        g_object_unref(task);
    }

    // On GIO's thread: the connection, made as g_bus_get makes it, and the
    // first message sent at once.
    static void connect_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            g_task_return_error(task, error);
            return;
        }
        if (const auto& first = static_cast<Request*>(data)->first) first(bus);
        g_task_return_pointer(task, bus, g_object_unref);
    }

    static void connected(GObject*, GAsyncResult* result, gpointer) {
        // The state is let go here, on the main thread, whichever thread
        // drops the task last.
        auto state = std::move(static_cast<Request*>(g_task_get_task_data(G_TASK(result)))->state);
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> made(static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &raw)));
        GErrorPtr error(raw);
        state->connecting = false;
        state->connection = std::move(made);
        const Error none{ErrorCode::dbus, error ? error->message : "no session bus"};
        for (auto& use : std::exchange(state->waiting, {})) {
            if (state->connection) {
                use(state->connection.get());
            } else {
                use(std::unexpected(none));
            }
        }
    }
};

SessionBus::SessionBus() : state_(std::make_shared<State>()) {}

SessionBus SessionBus::connect(FirstMessage first) {
    SessionBus bus;
    State::start(bus.state_, std::move(first));
    return bus;
}

void SessionBus::use(Use use) const {
    auto& state = *state_;
    // A bus that went away is asked for again (GLib's shared connection
    // normally ends the program with it).
    if (state.connection && g_dbus_connection_is_closed(state.connection.get())) state.connection.reset();
    if (state.connection) {
        use(state.connection.get());
        return;
    }
    state.waiting.push_back(std::move(use));
    if (!state.connecting) State::start(state_, nullptr);
}

}  // namespace tavro::runtime::gtk
