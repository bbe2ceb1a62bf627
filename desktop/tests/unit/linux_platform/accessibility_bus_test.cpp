#include "accessibility_bus.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "private_session_bus.hpp"

namespace tavro::runtime::gtk {
namespace {

using testing::keep_process_when_closed;
using testing::run_until;
using testing::StandInService;

// The connection that the bus hands its next use, once it has one.
std::optional<Result<GDBusConnection*>> connection_of(const SessionBus& bus) {
    std::optional<Result<GDBusConnection*>> given;
    bus.use([&](Result<GDBusConnection*> connection) { given = connection; });
    if (!run_until([&] { return given.has_value(); })) return std::nullopt;
    if (*given) keep_process_when_closed(**given);
    return given;
}

TEST(AccessibilityBus, NoSessionBusIsNoFailure) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavro-session-bus", TRUE);
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    const auto given = connection_of(wake_accessibility_bus());
    ASSERT_TRUE(given.has_value()) << "the bus never answered";
    EXPECT_FALSE(*given);
}

// The bus's only activatable service is a stand-in for the accessibility bus
// service: started by the bus, it writes a file, and so shows that a
// question reached the service's name.
class AccessibilityService : public testing::PrivateSessionBus {
protected:
    void add_services(const testing::fs::path& services) override {
        const auto stand_in = folder_ / "stand-in";
        std::ofstream(stand_in) << "#!/bin/sh\necho started > '" << started_file().string() << "'\n";
        testing::fs::permissions(stand_in, testing::fs::perms::owner_all);
        std::ofstream(services / "org.a11y.Bus.service")
            << "[D-BUS Service]\nName=org.a11y.Bus\nExec=" << stand_in.string() << "\n";
    }
    [[nodiscard]] testing::fs::path started_file() const { return folder_ / "started"; }
};

TEST_F(AccessibilityService, IsStartedWithoutTheMainLoopAndTheBusKept) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    g_unsetenv("AT_SPI_BUS_ADDRESS");
    const auto bus = wake_accessibility_bus();
    // Nothing runs the main loop meanwhile: the question leaves as soon as
    // the connection is made, as it must while the engine holds the main
    // thread in its own question.
    EXPECT_TRUE(testing::wait_for_file(started_file())) << "the bus never started the accessibility service";
    const auto given = connection_of(bus);
    ASSERT_TRUE(given.has_value() && *given);
    EXPECT_FALSE(g_dbus_connection_is_closed(**given));
    // Kept: the next use gets the same connection, at once.
    GDBusConnection* again = nullptr;
    bus.use([&](Result<GDBusConnection*> connection) { again = connection.value_or(nullptr); });
    EXPECT_EQ(again, **given);
}

constexpr char accessibility_interface[] =
    "<node><interface name='org.a11y.Bus'>"
    "<method name='GetAddress'><arg type='s' direction='out'/></method>"
    "<method name='Mark'/>"
    "</interface></node>";

TEST_F(AccessibilityService, NothingIsAskedWhereTheAccessibilityBusIsGiven) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    g_setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi", TRUE);
    // The service is there already, and notes every question in order.
    StandInService service(connect(), "org.a11y.Bus", "/org/a11y/bus", accessibility_interface,
                           StandInService::Answer::reply);
    const auto bus = wake_accessibility_bus();
    const auto given = connection_of(bus);
    ASSERT_TRUE(given.has_value() && *given) << "the session bus is still used";
    // A mark sent after it on the same connection reaches the service after
    // any question sent before.
    g_dbus_connection_call(**given, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "Mark", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(run_until([&] { return !service.calls().empty(); }));
    EXPECT_EQ(service.methods(), std::vector<std::string>{"Mark"});
    g_unsetenv("AT_SPI_BUS_ADDRESS");
}

}  // namespace
}  // namespace tavro::runtime::gtk
