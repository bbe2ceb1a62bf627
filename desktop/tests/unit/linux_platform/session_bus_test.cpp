/*
 * Tests SessionBus, which connects to the bus named by DBUS_SESSION_BUS_ADDRESS and answers the
 * callbacks passed to use with the connection or an error. Uses records each answer in arrival
 * order. run_until waits until a condition holds. The PrivateSessionBus fixture supplies address_
 * for a bus the test owns. The first test checks that uses wait for the connection and then share
 * one connection, including through a copy of the bus. The second checks that a failure reaches
 * every waiting use and that a later use tries to connect again.
 */
#include "session_bus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "private_session_bus.hpp"

namespace tavro::runtime::gtk {
namespace {

using testing::keep_process_when_closed;
using testing::run_until;

// What each use was given, in the order the uses were answered.
struct Uses {
    std::vector<std::string> order;
    std::vector<Result<GDBusConnection*>> given;

    SessionBus::Use named(std::string name) {
        return [this, name](Result<GDBusConnection*> connection) {
            order.push_back(name);
            // Only a successful Result has a connection to hand to keep_process_when_closed;
            // failures are recorded as they come.
            if (connection) keep_process_when_closed(*connection);
            given.push_back(connection);
        };
    }
};

class SessionBusTest : public testing::PrivateSessionBus {};

TEST_F(SessionBusTest, UsesWaitForTheConnectionAndTheConnectionIsKept) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    const SessionBus bus;
    Uses uses;
    bus.use(uses.named("first"));
    bus.use(uses.named("second"));
    EXPECT_TRUE(uses.order.empty()) << "the connection is made on another thread, the uses answered on the main loop";
    // ASSERT rather than EXPECT, because the checks below index given[0] and given[1], which exist
    // only once both answers have arrived.
    ASSERT_TRUE(run_until([&] { return uses.order.size() == 2; }));
    EXPECT_EQ(uses.order, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(uses.given[0] && uses.given[1]);
    // Both uses receive the same connection pointer, so one connection serves every use waiting
    // for it.
    EXPECT_EQ(*uses.given[0], *uses.given[1]);
    EXPECT_FALSE(g_dbus_connection_is_closed(*uses.given[0]));

    // Made once: later uses, through the bus or a copy of it, get it at once.
    const SessionBus copy = bus;
    // No run_until follows, yet order has four entries at once: once the connection exists, use
    // answers inside the call itself, for the copy as well.
    bus.use(uses.named("third"));
    copy.use(uses.named("fourth"));
    ASSERT_EQ(uses.order.size(), 4u);
    EXPECT_EQ(*uses.given[2], *uses.given[0]);
    EXPECT_EQ(*uses.given[3], *uses.given[0]);
}

TEST_F(SessionBusTest, AFailedConnectionTellsEveryWaitingUseAndIsAskedForAgain) {
    // A socket path that does not exist makes the connection attempt fail.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavro-session-bus", TRUE);
    const SessionBus bus;
    Uses uses;
    bus.use(uses.named("first"));
    bus.use(uses.named("second"));
    ASSERT_TRUE(run_until([&] { return uses.order.size() == 2; }));
    EXPECT_EQ(uses.order, (std::vector<std::string>{"first", "second"}));
    for (const auto& given : uses.given) {
        // ASSERT_FALSE stops the test before error() could be read from a successful Result.
        ASSERT_FALSE(given);
        EXPECT_EQ(given.error().code, ErrorCode::dbus);
        EXPECT_FALSE(given.error().message.empty());
    }

    // The bus is there now: the next use asks again instead of keeping the failure.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    // The address is read again on this attempt, so pointing it at the private bus lets the retry
    // succeed.
    bus.use(uses.named("third"));
    ASSERT_TRUE(run_until([&] { return uses.order.size() == 3; }));
    ASSERT_TRUE(uses.given[2]);
    EXPECT_FALSE(g_dbus_connection_is_closed(*uses.given[2]));
}

}  // namespace
}  // namespace tavro::runtime::gtk
