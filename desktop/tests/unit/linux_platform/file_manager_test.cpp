#include "file_manager.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "private_session_bus.hpp"

namespace tavro::runtime::gtk {
namespace {

using namespace std::chrono_literals;
using testing::run_pending;
using testing::run_until;
using testing::StandInService;

constexpr char file_manager_interface[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// The second URI is percent-encoded; both must reach ShowItems exactly as given.
const std::vector<std::string> items = {"file:///home/user/Downloads/invoice.pdf",
                                        "file:///home/user/Downloads/r%C3%A9sum%C3%A9.pdf"};

// The "&s" format borrows each child's string from the variant, so it is copied into texts at
// once; the array's children must be strings.
std::vector<std::string> texts_of(GVariant* array) {
    std::vector<std::string> texts;
    for (gsize i = 0; i < g_variant_n_children(array); ++i) {
        const gchar* text = nullptr;
        g_variant_get_child(array, i, "&s", &text);
        texts.emplace_back(text);
    }
    return texts;
}

// A timer that runs out when the test says so.
struct TestTimer {
    // delays and works grow together, one entry each per scheduling.
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::function<void()>> works;

    Timer timer() {
        // Captures this, so the TestTimer must outlive the returned Timer; tests reset it by
        // assignment, which keeps its address.
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            delays.push_back(delay);
            works.push_back(std::move(work));
        };
    }
    void run_out() {
        // Runs every recorded work in order without removing it, so a second run_out would run
        // each one again.
        for (auto& work : works) work();
    }
};

// Every answer the question got.
struct Answers {
    std::vector<bool> shown;
    // Also captures this. Each call appends one value, so a second answer shows up as a second
    // entry.
    std::function<void(bool)> take() {
        return [this](bool done) { shown.push_back(done); };
    }
};

class FileManager : public testing::PrivateSessionBus {
protected:
    // The delay is checked back in timer.delays, so any distinct value serves.
    void ask(GDBusConnection* bus) { ask_file_manager_to_show(bus, items, 1234ms, timer.timer(), answers.take()); }

    TestTimer timer;
    Answers answers;
};

TEST_F(FileManager, AnsweredByWhatTheFileManagerSays) {
    struct Case {
        const char* name;
        std::optional<StandInService::Answer> file_manager;  // none: no one owns the name
        bool shown;
    };
    const Case cases[] = {
        {"shows them", StandInService::Answer::reply, true},
        {"refuses", StandInService::Answer::error, false},
        {"is not on the bus", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that earlier cases' delays, works and answers are not counted.
        timer = {};
        answers = {};
        std::unique_ptr<StandInService> service;
        // The service takes the name on its own connection before the question is asked; with
        // nullopt, nobody owns it.
        if (c.file_manager) {
            service = std::make_unique<StandInService>(connect(), "org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1", file_manager_interface,
                                                       *c.file_manager);
        }
        // The code under test gets a separate connection, so its call travels through the daemon
        // to the service.
        const auto bus = connect();
        ask(bus.get());
        EXPECT_EQ(timer.delays, std::vector<std::chrono::milliseconds>{1234ms});
        // The answer arrives through the main loop, so the loop runs until one comes or a minute
        // passes.
        ASSERT_TRUE(run_until([&] { return !answers.shown.empty(); }));
        EXPECT_EQ(answers.shown, std::vector<bool>{c.shown});
        if (service) {
            ASSERT_EQ(service->calls().size(), 1u);
            const auto& call = service->calls()[0];
            EXPECT_EQ(call.method, "ShowItems");
            // Child 0 is the URI array; uris owns the returned child reference and releases it.
            GVariantPtr uris(g_variant_get_child_value(call.parameters.get(), 0));
            EXPECT_EQ(texts_of(uris.get()), items);
            const gchar* startup = nullptr;
            g_variant_get_child(call.parameters.get(), 1, "&s", &startup);
            // The startup argument, child 1, must be empty.
            EXPECT_STREQ(startup, "");
        }
        // The timer running out later changes nothing.
        timer.run_out();
        // Still one answer: the timer's work must not answer after the bus already has.
        EXPECT_EQ(answers.shown.size(), 1u);
    }
}

TEST_F(FileManager, ThatNeverAnswersIsGivenUpWhenTheTimerRunsOut) {
    StandInService service(connect(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           file_manager_interface, StandInService::Answer::never);
    const auto bus = connect();
    ask(bus.get());
    // Once the call has reached the service, run_pending dispatches anything ready, so an early
    // answer would already be recorded.
    ASSERT_TRUE(run_until([&] { return !service.calls().empty(); }));
    run_pending();
    EXPECT_TRUE(answers.shown.empty()) << "answered before the file manager or the timer";

    timer.run_out();
    EXPECT_EQ(answers.shown, std::vector<bool>{false});

    // An answer after the limit is not taken for a second one. A round trip
    // to the file manager's connection comes back after its late reply.
    service.answer_held();
    GError* raw = nullptr;
    // This blocking Ping is sent to the service's name; when it returns, the late ShowItems reply
    // has already come back and needs only dispatching.
    GVariantPtr pong(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/",
                                                 "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    GErrorPtr error(raw);
    ASSERT_NE(pong, nullptr) << error->message;
    // Dispatches that late reply; the answers must still hold only the timer's false.
    run_pending();
    EXPECT_EQ(answers.shown, std::vector<bool>{false});
}

TEST(FileManagerWithoutBus, IsAnsweredAtOnce) {
    TestTimer timer;
    Answers answers;
    // With a null bus, the callback runs before the function returns and no timer is scheduled.
    ask_file_manager_to_show(nullptr, items, 1234ms, timer.timer(), answers.take());
    EXPECT_EQ(answers.shown, std::vector<bool>{false});
    EXPECT_TRUE(timer.delays.empty());
}

}  // namespace
}  // namespace tavro::runtime::gtk
