/*
 * Tests the background update service against a scripted self-update plug-in, a manual clock and a
 * two-worker async runtime. The plug-in's service and engine answer each check and installation
 * from queues in a shared UpdateScript. They note each step in the fake's record, and each test
 * compares the sequence of events. A cycle makes an updater, checks, and prompts unless the offer
 * equals the last declined version. A decline stores that version, an installation that returns
 * leads to a restart, and a failure anywhere ends the cycle quietly. The loop runs a cycle at once
 * and sleeps six hours after each one, going on when a sleep fails.
 */
#include "tavro/update_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/manual_clock.hpp"
#include "tavro/runtime/async.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/updater/updater.hpp"
#include "tavro/update_prompt.hpp"
#include "test_app.hpp"

namespace tavro {
namespace {

namespace fake = runtime::fake;
namespace updater = runtime::updater;
namespace async_runtime = runtime::async_runtime;
using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;

using Offer = runtime::Result<std::optional<std::string>>;
using Installed = runtime::Result<void>;

// What the test self-update plug-in answers, one entry per call. With no
// entry left a check finds nothing and an installation fails.
struct UpdateScript {
    // Guards both queues, because next runs on the runtime's worker threads.
    std::mutex mutex;
    // When set, make_updater fails as if no endpoint were configured.
    bool no_updater = false;
    std::deque<Offer> offers;
    std::deque<Installed> installs;

    // Takes the front entry under the lock. An empty queue gives nothing, which each caller turns
    // into its own default answer.
    template <class T>
    std::optional<T> next(std::deque<T>& queue) {
        std::scoped_lock lock(mutex);
        if (queue.empty()) return std::nullopt;
        auto value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

class ScriptedEngine final : public updater::UpdaterEngine, public std::enable_shared_from_this<ScriptedEngine> {
public:
    explicit ScriptedEngine(std::shared_ptr<UpdateScript> script) : script_(std::move(script)) {}

    runtime::Result<std::optional<updater::Update>> check() override {
        test::note("check");
        // An empty offer queue gives an empty optional, which reads as nothing newer. An error
        // offer returns that error, and an empty offer returns no update.
        auto offer = script_->next(script_->offers).value_or(std::optional<std::string>());
        if (!offer) return std::unexpected(offer.error());
        if (!*offer) return std::nullopt;
        updater::Update update;
        update.version = **offer;
        update.current_version = "0.1.1";
        // The update keeps a shared pointer to this engine. That needs the engine itself to be
        // owned by a shared_ptr, which make_updater provides.
        update.engine = shared_from_this();
        return update;
    }

    runtime::Result<void> download_and_install(const updater::Update& update, const updater::Update::OnChunk&,
                                               const updater::Update::OnFinish&) override {
        test::note("install " + update.version);
        // With no scripted result the installation fails with a network error.
        return script_->next(script_->installs)
            .value_or(std::unexpected(runtime::Error{runtime::ErrorCode::network, "no installer"}));
    }

private:
    std::shared_ptr<UpdateScript> script_;
};

class ScriptedService final : public updater::UpdaterService {
public:
    explicit ScriptedService(std::shared_ptr<UpdateScript> script) : script_(std::move(script)) {}

    runtime::Result<updater::Updater> make_updater(const runtime::AppHandle&) override {
        test::note("updater");
        if (script_->no_updater)
            return std::unexpected(runtime::Error{runtime::ErrorCode::empty_endpoints, "no endpoint"});
        // Each updater gets a new engine that shares the one script.
        return updater::Updater(std::make_shared<ScriptedEngine>(script_));
    }

private:
    std::shared_ptr<UpdateScript> script_;
};

// Takes the updater plug-in's name, and its init ignores the app and the configuration, returning
// a service bound to the shared script.
runtime::Plugin scripted_updater(std::shared_ptr<UpdateScript> script) {
    runtime::Plugin plugin;
    plugin.name = updater::plugin_name;
    plugin.init = [script](runtime::App&,
                           const nlohmann::json&) -> runtime::Result<std::shared_ptr<runtime::PluginService>> {
        return std::make_shared<ScriptedService>(script);
    };
    return plugin;
}

// Shorthands for the three kinds of offer: a version, a check that finds nothing, and a failed
// check.
Offer offer(std::string version) { return std::optional<std::string>(std::move(version)); }
Offer nothing_newer() { return std::optional<std::string>(); }
Offer check_failure() { return std::unexpected(runtime::Error{runtime::ErrorCode::network, "unreachable"}); }

// The events of the update service, leaving out the fake's own bookkeeping.
std::vector<std::string> service_events() {
    // Only events with these prefixes are compared, so the fake's other entries do not affect the
    // expectations.
    return test::events_with({"updater", "check", "message_dialog", "answer", "sleep", "install", "restart"});
}

// The sleeps that the update service began, in seconds.
std::vector<std::string> sleeps() { return test::events_with({"sleep"}); }

class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        // An empty list installs an answerer that always picks "Later" and notes that choice.
        answer_with({});
    }
    void TearDown() override {
        // Stops the runtime and then abandons the clock's pending sleeps, so a loop a test left
        // detached ends with the test.
        runtime_->stop();
        clock_->abandon();
    }

    // One update cycle, run on the test's runtime to its end.
    void cycle(runtime::AppHandle app, std::optional<std::string>& dismissed) {
        // run_to_end blocks the test thread until the cycle's task ends, and an exception from the
        // cycle reaches the caller, as the restart test relies on.
        async_runtime::run_to_end(*runtime_, check_and_prompt_update(std::move(app), dismissed));
    }

    // Answers the prompts in turn ("Install" for true); "Later" once they run out.
    static void answer_with(std::vector<bool> answers) {
        // The queue is shared into the lambda, because the fake keeps the lambda and calls it
        // later from the service's cycle.
        auto queue = std::make_shared<std::deque<bool>>(answers.begin(), answers.end());
        auto lock = fake::lock();
        fake::settings().answer_dialog = [queue](const runtime::MessageDialogOptions& options) {
            // An empty queue answers false and picks the last button. Each answer is noted with
            // the chosen button's text, for example "answer Later".
            const bool install = !queue->empty() && queue->front();
            if (!queue->empty()) queue->pop_front();
            test::note(std::string("answer ") + (install ? options.buttons.front() : options.buttons.back()));
            return install;
        };
    }

    runtime::AppHandle app(bool with_dialogs = true) {
        std::vector<runtime::Plugin> plugins;
        // Leaving out the dialog plug-in lets a test check a prompt that cannot be shown; the
        // scripted updater is always added.
        if (with_dialogs) plugins.push_back(runtime::dialog::init());
        plugins.push_back(scripted_updater(script_));
        return test::make_app(std::move(plugins));
    }

    std::shared_ptr<UpdateScript> script_ = std::make_shared<UpdateScript>();
    // The runtime shares this clock, so a sleep begun in the service waits until the test advances
    // the clock.
    std::shared_ptr<test_clock::ManualClock> clock_ = std::make_shared<test_clock::ManualClock>();
    // Two workers, as on the smallest machine.
    std::unique_ptr<async_runtime::Runtime> runtime_ = std::make_unique<async_runtime::Runtime>(2, clock_);
};

// 21600 seconds is 6 × 3600, or six hours.
TEST_F(UpdateServiceTest, IntervalIsSixHours) { EXPECT_EQ(UPDATE_INTERVAL_SECS, 21600u); }

TEST_F(UpdateServiceTest, EndsTheCycleQuietlyWhenNothingIsOffered) {
    struct Case {
        const char* what;
        bool no_updater;
        Offer offer;
        std::vector<std::string> events;
        bool starts_installers = true;
    };
    // In each case the cycle ends before any prompt. The dismissed version stays, and nothing is
    // printed, shown, evaluated or notified.
    const std::vector<Case> cases = {
        {"no updater", true, nothing_newer(), {"updater"}},
        {"check fails", false, check_failure(), {"updater", "check"}},
        {"nothing newer", false, nothing_newer(), {"updater", "check"}},
        // The check runs, but what it finds cannot be installed here.
        {"newer, but no installer can be started", false, offer("1.2.0"), {"updater", "check"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the fake's record and settings, because the fixture's reset runs only
        // once per test.
        fake::reset();
        {
            auto lock = fake::lock();
            fake::settings().starts_installers = c.starts_installers;
        }
        answer_with({true});
        script_->no_updater = c.no_updater;
        script_->offers = {c.offer};
        std::optional<std::string> dismissed = "1.0.0";
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();

        cycle(app(), dismissed);

        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(service_events(), c.events);
        EXPECT_EQ(dismissed, "1.0.0");
        auto lock = fake::lock();
        EXPECT_THAT(fake::record().dialogs, IsEmpty());
        EXPECT_THAT(fake::record().evals, IsEmpty());
        EXPECT_THAT(fake::record().notifications, IsEmpty());
    }
}

TEST_F(UpdateServiceTest, RemembersOnlyTheLastDeclinedVersion) {
    // A version offered a second time is not prompted again, because it equals the one just
    // declined. A new version prompts and replaces it, and an older version offered again prompts
    // because only the last decline is kept.
    script_->offers = {offer("1.2.0"), offer("1.2.0"), offer("1.3.0"), offer("1.3.0"), offer("1.2.0")};
    const auto handle = app();
    std::optional<std::string> dismissed;
    std::vector<std::optional<std::string>> remembered;
    for (int n = 0; n < 5; ++n) {
        cycle(handle.clone(), dismissed);
        remembered.push_back(dismissed);
    }

    EXPECT_THAT(remembered, ElementsAre("1.2.0", "1.2.0", "1.3.0", "1.3.0", "1.2.0"));
    EXPECT_EQ(service_events(),
              std::vector<std::string>({"updater", "check", "message_dialog Update available", "answer Later",  //
                                        "updater", "check",                                                     //
                                        "updater", "check", "message_dialog Update available", "answer Later",  //
                                        "updater", "check",                                                     //
                                        "updater", "check", "message_dialog Update available", "answer Later"}));
}

TEST_F(UpdateServiceTest, OnlyTheSameTextCountsAsDeclined) {
    // Versions compare as text. "1.2.0+build.7" and "1.2.0-rc.1" each differ from "1.2.0" and from
    // each other, so both are prompted.
    script_->offers = {offer("1.2.0+build.7"), offer("1.2.0-rc.1")};
    std::optional<std::string> dismissed = "1.2.0";
    cycle(app(), dismissed);
    cycle(app(), dismissed);
    EXPECT_EQ(dismissed, "1.2.0-rc.1");
    auto lock = fake::lock();
    EXPECT_EQ(fake::record().dialogs.size(), 2u);
}

TEST_F(UpdateServiceTest, AsksInTheUsersLanguageOffTheCallingThread) {
    {
        auto lock = fake::lock();
        fake::settings().languages = {"hu-HU", "de-DE"};
    }
    // The answerer stores the id of the thread it runs on. That id must be set and must differ
    // from the test thread, which only waits in run_to_end.
    auto prompt_thread = std::make_shared<std::thread::id>();
    {
        auto lock = fake::lock();
        fake::settings().answer_dialog = [prompt_thread](const runtime::MessageDialogOptions&) {
            *prompt_thread = std::this_thread::get_id();
            return false;
        };
    }
    script_->offers = {offer("1.2.3")};
    std::optional<std::string> dismissed;
    cycle(app(), dismissed);

    EXPECT_NE(*prompt_thread, std::thread::id());
    EXPECT_NE(*prompt_thread, std::this_thread::get_id());
    auto lock = fake::lock();
    ASSERT_EQ(fake::record().dialogs.size(), 1u);
    const auto& dialog = fake::record().dialogs.front();
    // Hungarian, the first preferred language, chooses the texts even though German is listed too.
    EXPECT_EQ(dialog.title, "Frissítés érhető el");
    EXPECT_EQ(dialog.message, update_body_hu("1.2.3"));
    EXPECT_THAT(dialog.buttons, ElementsAre("Telepítés", "Később"));
}

TEST_F(UpdateServiceTest, AFailedPromptCountsAsDeclined) {
    struct Case {
        const char* what;
        bool with_dialogs;
        bool drop_main_thread_work;
    };
    // A prompt that cannot be shown counts as declined: the version is stored and the second cycle
    // ends after its check. This holds with no dialog plug-in and with main-thread work dropped by
    // the fake, and nothing is printed.
    for (const auto& c : {Case{"no dialog plug-in", false, false}, Case{"request dropped", true, true}}) {
        SCOPED_TRACE(c.what);
        fake::reset();
        {
            auto lock = fake::lock();
            fake::settings().drop_main_thread_work = c.drop_main_thread_work;
        }
        script_->offers = {offer("1.2.0"), offer("1.2.0")};
        const auto handle = app(c.with_dialogs);
        std::optional<std::string> dismissed;
        testing::internal::CaptureStderr();

        cycle(handle.clone(), dismissed);
        cycle(handle.clone(), dismissed);

        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(dismissed, "1.2.0");
        EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "updater", "check"}));
    }
}

TEST_F(UpdateServiceTest, AFailedInstallationOffersTheSameVersionAgain) {
    // A failed installation leaves the dismissed version as it was. The same version therefore
    // prompts again on the next cycle, and no restart follows.
    script_->offers = {offer("1.3.0"), offer("1.3.0")};
    script_->installs = {std::unexpected(runtime::Error{runtime::ErrorCode::status, "404"}),
                         std::unexpected(runtime::Error{runtime::ErrorCode::signature, "bad"})};
    answer_with({true, true});
    const auto handle = app();
    std::optional<std::string> dismissed = "1.2.0";
    testing::internal::CaptureStderr();

    cycle(handle.clone(), dismissed);
    cycle(handle.clone(), dismissed);

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dismissed, "1.2.0");
    EXPECT_EQ(service_events(),
              std::vector<std::string>({"updater", "check", "message_dialog Update available", "answer Install",
                                        "install 1.3.0",  //
                                        "updater", "check", "message_dialog Update available", "answer Install",
                                        "install 1.3.0"}));
    auto lock = fake::lock();
    EXPECT_EQ(fake::record().restarts, 0);
}

TEST_F(UpdateServiceTest, RestartsWhenTheInstallationReturns) {
    script_->offers = {offer("1.3.0")};
    script_->installs = {Installed()};
    answer_with({true});
    std::optional<std::string> dismissed;

    // The fake's restart throws Restarted after noting "restart", and the exception reaches the
    // test through run_to_end.
    EXPECT_THROW(cycle(app(), dismissed), fake::Restarted);

    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "message_dialog Update available",
                                                          "answer Install", "install 1.3.0", "restart"}));
    auto lock = fake::lock();
    EXPECT_EQ(fake::record().restarts, 1);
}

// A clock whose first sleeps fail; the later ones wait on the manual clock.
class FailingClock final : public async_runtime::Clock {
public:
    FailingClock(int failures, std::shared_ptr<test_clock::ManualClock> then)
        : failures_(failures), then_(std::move(then)) {}
    async_runtime::Task<void> sleep(std::chrono::nanoseconds duration) override {
        // fetch_sub returns the value before the decrement. With two failures the first two sleeps
        // see 2 and 1 and throw, and the third sees 0 and waits on the manual clock.
        if (failures_.fetch_sub(1) > 0) {
            test::note("sleep failed");
            throw std::runtime_error("no timer");
        }
        co_await then_->sleep(duration);
    }

private:
    std::atomic<int> failures_;
    std::shared_ptr<test_clock::ManualClock> then_;
};

TEST_F(UpdateServiceTest, SleepsWholeSecondsOnTheClockWithoutAThread) {
    // The sleep runs detached on the runtime, and the future shows the test when it ends.
    auto waited = asio::co_spawn(runtime_->executor(), sleep_secs(UPDATE_INTERVAL_SECS), asio::use_future);
    ASSERT_TRUE(clock_->wait_for_sleeps(1));
    // After 21599 of the 21600 seconds the sleep is still pending.
    clock_->advance(seconds(21599));
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Both workers are free while it waits.
    EXPECT_EQ(async_runtime::run_to_end(*runtime_, []() -> async_runtime::Task<int> { co_return 7; }()), 7);
    EXPECT_EQ(async_runtime::run_to_end(*runtime_, []() -> async_runtime::Task<int> { co_return 8; }()), 8);
    clock_->advance(seconds(1));
    waited.get();

    async_runtime::run_to_end(*runtime_, sleep_secs(0));
    // Each sleep is noted in whole seconds, and a zero-second sleep is noted too.
    EXPECT_THAT(sleeps(), ElementsAre("sleep 21600", "sleep 0"));
}

TEST_F(UpdateServiceTest, AnEndlessWaitIsClampedNotWrapped) {
    // UINT64_MAX seconds does not fit a nanosecond count.
    auto waited = asio::co_spawn(runtime_->executor(), sleep_secs(UINT64_MAX), asio::use_future);
    ASSERT_TRUE(clock_->wait_for_sleeps(1));
    // A hundred years is 3,153,600,000 seconds, and the sleep is still pending after that. This
    // shows the sleep was clamped to a long wait rather than wrapped to a short one.
    clock_->advance(seconds(100L * 365 * 24 * 3600));
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(clock_->waiting(), 1u);
}

TEST_F(UpdateServiceTest, AFailedSleepIsIgnored) {
    // One failing sleep: sleep_secs must swallow the exception rather than let run_to_end rethrow
    // it.
    async_runtime::Runtime failing(2, std::make_shared<FailingClock>(1, clock_));
    EXPECT_NO_THROW(async_runtime::run_to_end(failing, sleep_secs(UPDATE_INTERVAL_SECS)));
}

// Runs the loop detached, as setup_main_window does, until it stands in its
// n-th wait.
void run_loop_until_wait(async_runtime::Runtime& runtime, test_clock::ManualClock& clock, runtime::AppHandle app,
                         std::size_t wait) {
    // The loop runs detached, as it would at start-up, and its first cycle ends in its first
    // sleep.
    runtime.spawn(run_update_loop(std::move(app)));
    ASSERT_TRUE(clock.wait_for_sleeps(1));
    // Each later wait is reached by advancing one full interval, which ends the current sleep and
    // lets the next cycle run until it sleeps. An ASSERT here returns only from this helper.
    for (std::size_t n = 1; n < wait; ++n) {
        clock.advance(seconds(UPDATE_INTERVAL_SECS));
        ASSERT_TRUE(clock.wait_for_sleeps(n + 1));
    }
}

TEST_F(UpdateServiceTest, LoopChecksAtOnceThenSixHoursAfterEachCycle) {
    // The first check comes at once, before any sleep, and the failed second check still leads to
    // the next six-hour sleep.
    script_->offers = {nothing_newer(), check_failure(), nothing_newer()};
    runtime_->spawn(run_update_loop(app()));
    ASSERT_TRUE(clock_->wait_for_sleeps(1));
    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "sleep 21600"}));

    // A second short of six hours: no second check yet.
    clock_->advance(seconds(21599));
    // After 21599 seconds one sleep is still pending, and no new events have been noted.
    EXPECT_EQ(clock_->waiting(), 1u);
    EXPECT_EQ(service_events().size(), 3u);
    clock_->advance(seconds(1));
    ASSERT_TRUE(clock_->wait_for_sleeps(2));
    clock_->advance(seconds(21600));
    ASSERT_TRUE(clock_->wait_for_sleeps(3));
    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "sleep 21600",  //
                                                          "updater", "check", "sleep 21600",  //
                                                          "updater", "check", "sleep 21600"}));
}

TEST_F(UpdateServiceTest, LoopWaitsOnlyAfterThePromptIsAnswered) {
    script_->offers = {offer("1.2.0"), offer("1.2.0"), offer("1.3.0")};
    {
        // The user leaves the prompt open; the wait must not have begun.
        auto lock = fake::lock();
        // The answerer counts the sleeps already noted when it is called, which shows that each
        // sleep begins only after the prompt is answered. The second "1.2.0" offer prompts nothing
        // because it was declined.
        fake::settings().answer_dialog = [](const runtime::MessageDialogOptions&) {
            auto inner = fake::lock();
            const auto waits = std::ranges::count_if(fake::record().events,
                                                     [](const std::string& e) { return e.starts_with("sleep"); });
            fake::record().events.push_back("answer after " + std::to_string(waits) + " waits");
            return false;
        };
    }
    run_loop_until_wait(*runtime_, *clock_, app(), 3);
    EXPECT_EQ(service_events(),
              std::vector<std::string>({"updater", "check", "message_dialog Update available", "answer after 0 waits",
                                        "sleep 21600",                      //
                                        "updater", "check", "sleep 21600",  //
                                        "updater", "check", "message_dialog Update available", "answer after 2 waits",
                                        "sleep 21600"}));
}

TEST_F(UpdateServiceTest, LoopGoesOnAfterFailedWaits) {
    // Two failing sleeps let the loop run three cycles with no wait between them, and the first
    // real sleep holds it at "sleep 21600".
    async_runtime::Runtime failing(2, std::make_shared<FailingClock>(2, clock_));
    failing.spawn(run_update_loop(app()));
    ASSERT_TRUE(clock_->wait_for_sleeps(1));
    // This runtime is local rather than the fixture's, so it is stopped and the clock abandoned
    // here.
    failing.stop();
    clock_->abandon();
    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "sleep failed",  //
                                                          "updater", "check", "sleep failed",  //
                                                          "updater", "check", "sleep 21600"}));
}

}  // namespace
}  // namespace tavro
