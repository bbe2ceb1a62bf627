#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "accessibility_bus.hpp"

namespace tavro::runtime::gtk {
namespace {

namespace fs = std::filesystem;

// First: a failed connection is not kept, a made one is (GLib shares it).
TEST(AccessibilityBus, NoSessionBusIsNoFailure) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavro-session-bus", TRUE);
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    EXPECT_EQ(wake_accessibility_bus(), nullptr);
}

// A private session bus whose only activatable service is a stand-in for the
// accessibility bus service: started by the bus, it writes a file, and so
// shows that a question reached the service's name. Each test runs in a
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
        const auto stand_in = folder_ / "stand-in";
        std::ofstream(stand_in) << "#!/bin/sh\necho started > '" << started_file().string() << "'\n";
        fs::permissions(stand_in, fs::perms::owner_all);
        std::ofstream(folder_ / "services" / "org.a11y.Bus.service")
            << "[D-BUS Service]\nName=org.a11y.Bus\nExec=" << stand_in.string() << "\n";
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
        const bool spawned = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                           nullptr, nullptr, &daemon_, &raw);
        GErrorPtr error(raw);
        ASSERT_TRUE(spawned) << "dbus-daemon could not be started";
        ASSERT_TRUE(wait_for(folder_ / "socket")) << "the private bus did not start";
        address_ = "unix:path=" + (folder_ / "socket").string();
    }

    void TearDown() override {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    [[nodiscard]] fs::path started_file() const { return folder_ / "started"; }

    // A bounded wait for another process's file, not a measure of speed.
    static bool wait_for(const fs::path& file) {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path folder_;
    GPid daemon_ = -1;
    std::string address_;
};

TEST_F(PrivateSessionBus, TheAccessibilityServiceIsStartedAndTheBusKept) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    auto bus = wake_accessibility_bus();
    ASSERT_NE(bus, nullptr);
    // The bus going away at the end of the test must not end the test's process.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    EXPECT_FALSE(g_dbus_connection_is_closed(bus.get()));
    EXPECT_TRUE(wait_for(started_file())) << "the bus never started the accessibility service";
}

TEST_F(PrivateSessionBus, NothingIsAskedWhereTheAccessibilityBusIsGiven) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    g_setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi", TRUE);
    EXPECT_EQ(wake_accessibility_bus(), nullptr);
    g_unsetenv("AT_SPI_BUS_ADDRESS");
}

}  // namespace
}  // namespace tavro::runtime::gtk
