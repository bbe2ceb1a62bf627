#pragma once

// A private session bus for the tests of what speaks D-Bus, and a stand-in
// service on it in the test's own process.

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"

namespace tavro::runtime::gtk::testing {

namespace fs = std::filesystem;

// A bounded wait for another process's file, not a measure of speed.
inline bool wait_for_file(const fs::path& file) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs the default main loop until done holds; false when it does not within
// a minute (the bus and its services are other processes).
inline bool run_until(const std::function<bool()>& done) {
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// Runs what the main loop has ready, until nothing is.
inline void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A dbus-daemon of the test's own, started by SetUp. Each test runs in a
// process of its own (one per case under CTest), so GLib's shared session
// connection of one case is never that of another.
class PrivateSessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (take_string(g_find_program_in_path("dbus-daemon")).empty()) {
            GTEST_SKIP() << "no dbus-daemon on this machine";
        }
        do {
            folder_ = fs::temp_directory_path() / ("tavro-bus-" + std::to_string(std::random_device{}()));
        } while (!fs::create_directory(folder_));
        fs::create_directory(folder_ / "services");
        add_services(folder_ / "services");
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder_ / "socket").string() << "</listen><servicedir>" << (folder_ / "services").string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        const std::string config = "--config-file=" + (folder_ / "bus.conf").string();
        const gchar* argv[] = {"dbus-daemon", config.c_str(), "--nofork", nullptr};
        GError* raw = nullptr;
        // The bus ends with the test's process, should the test die first:
        // it holds the test's output open, which CTest waits for.
        const bool spawned = g_spawn_async(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
            [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, &daemon_, &raw);
        GErrorPtr error(raw);
        ASSERT_TRUE(spawned) << "dbus-daemon could not be started";
        ASSERT_TRUE(wait_for_file(folder_ / "socket")) << "the private bus did not start";
        address_ = "unix:path=" + (folder_ / "socket").string();
    }

    void TearDown() override {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // Writes the activation files of the services that the bus may start.
    virtual void add_services(const fs::path&) {}

    // A connection of the test's own to the private bus.
    [[nodiscard]] GObjectPtr<GDBusConnection> connect() const {
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw));
        GErrorPtr error(raw);
        EXPECT_NE(bus, nullptr) << (error ? error->message : "");
        return bus;
    }

    fs::path folder_;
    GPid daemon_ = -1;
    std::string address_;
};

// GLib's shared connection, made by the code under test: the private bus
// going away at the end of the test must not end the test's process.
inline void keep_process_when_closed(GDBusConnection* bus) {
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
}

// A service in the test's process, on a connection of its own: owns a name
// and takes the calls of one interface at one object path. The calls are run
// on the main loop, where each is noted and then answered as the service is
// told: with an empty reply, with an error, or never.
class StandInService {
public:
    enum class Answer { reply, error, never };

    struct Call {
        std::string method;
        GVariantPtr parameters;
    };

    StandInService(GObjectPtr<GDBusConnection> bus, const char* name, const char* path, const char* interface_xml,
                   Answer answer)
        : bus_(std::move(bus)), name_(name), answer_(answer) {
        GError* raw = nullptr;
        node_ = g_dbus_node_info_new_for_xml(interface_xml, &raw);
        GErrorPtr error(raw);
        if (node_ == nullptr) {
            ADD_FAILURE() << "bad interface: " << error->message;
            return;
        }
        static const GDBusInterfaceVTable table = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation,
                gpointer self) { static_cast<StandInService*>(self)->take(method, parameters, invocation); },
            nullptr,
            nullptr,
            {}};
        registration_ =
            g_dbus_connection_register_object(bus_.get(), path, node_->interfaces[0], &table, this, nullptr, &raw);
        error.reset(raw);
        EXPECT_NE(registration_, 0u) << (error ? error->message : "");
        // Owned at once: DO_NOT_QUEUE, and 1 is "now the primary owner".
        GVariantPtr owned(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
        error.reset(raw);
        guint32 reply = 0;
        if (owned) g_variant_get(owned.get(), "(u)", &reply);
        EXPECT_EQ(reply, 1u) << "the name " << name << " is not owned: " << (error ? error->message : "taken");
    }

    // The name is free again when it returns.
    ~StandInService() {
        for (auto* invocation : held_) g_object_unref(invocation);
        if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
        if (node_) g_dbus_node_info_unref(node_);
        GVariantPtr released(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }

    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    [[nodiscard]] std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& call : calls_) names.push_back(call.method);
        return names;
    }
    // Answers the calls held so far with an empty reply, late.
    void answer_held() {
        for (auto* invocation : std::exchange(held_, {})) g_dbus_method_invocation_return_value(invocation, nullptr);
    }

private:
    void take(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        calls_.push_back(Call{method, GVariantPtr(g_variant_ref(parameters))});
        switch (answer_) {
            case Answer::reply:
                g_dbus_method_invocation_return_value(invocation, nullptr);
                break;
            case Answer::error:
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "the stand-in refuses");
                break;
            case Answer::never:
                held_.push_back(invocation);
                break;
        }
    }

    GObjectPtr<GDBusConnection> bus_;
    std::string name_;
    Answer answer_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    std::vector<Call> calls_;
    std::vector<GDBusMethodInvocation*> held_;
};

}  // namespace tavro::runtime::gtk::testing
