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

#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/updater/updater.hpp"
#include "tavro/update_prompt.hpp"
#include "test_app.hpp"

namespace tavro {
namespace {

namespace fake = runtime::fake;
namespace updater = runtime::updater;
using testing::ElementsAre;
using testing::IsEmpty;

using Offer = std::expected<std::optional<std::string>, runtime::Error>;
using Installed = std::expected<void, runtime::Error>;

// What the test self-update plug-in answers, one entry per call. With no
// entry left a check finds nothing and an installation fails.
struct UpdateScript {
    std::mutex mutex;
    bool no_updater = false;
    std::deque<Offer> offers;
    std::deque<Installed> installs;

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

    std::expected<std::optional<updater::Update>, runtime::Error> check() override {
        test::note("check");
        auto offer = script_->next(script_->offers).value_or(std::optional<std::string>());
        if (!offer) return std::unexpected(offer.error());
        if (!*offer) return std::nullopt;
        updater::Update update;
        update.version = **offer;
        update.current_version = "0.1.1";
        update.engine = shared_from_this();
        return update;
    }

    std::expected<void, runtime::Error> download_and_install(const updater::Update& update,
                                                             const updater::Update::OnChunk&,
                                                             const updater::Update::OnFinish&) override {
        test::note("install " + update.version);
        return script_->next(script_->installs)
            .value_or(std::unexpected(runtime::Error{"Network", "no installer"}));
    }

private:
    std::shared_ptr<UpdateScript> script_;
};

class ScriptedService final : public updater::UpdaterService {
public:
    explicit ScriptedService(std::shared_ptr<UpdateScript> script) : script_(std::move(script)) {}

    std::expected<updater::Updater, runtime::Error> make_updater(const runtime::AppHandle&) override {
        test::note("updater");
        if (script_->no_updater) return std::unexpected(runtime::Error{"EmptyEndpoints", "no endpoint"});
        return updater::Updater(std::make_shared<ScriptedEngine>(script_));
    }

private:
    std::shared_ptr<UpdateScript> script_;
};

runtime::Plugin scripted_updater(std::shared_ptr<UpdateScript> script) {
    runtime::Plugin plugin;
    plugin.name = updater::plugin_name;
    plugin.init = [script](runtime::App&, const nlohmann::json&)
        -> std::expected<std::shared_ptr<runtime::PluginService>, runtime::Error> {
        return std::make_shared<ScriptedService>(script);
    };
    return plugin;
}

Offer offer(std::string version) { return std::optional<std::string>(std::move(version)); }
Offer nothing_newer() { return std::optional<std::string>(); }
Offer check_failure() { return std::unexpected(runtime::Error{"Network", "unreachable"}); }

// The events of the update service, leaving out the fake's own bookkeeping.
std::vector<std::string> service_events() {
    return test::events_with({"updater", "check", "message_dialog", "answer", "sleep", "install", "restart"});
}

class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        answer_with({});
    }

    // Answers the prompts in turn ("Install" for true); "Later" once they run out.
    static void answer_with(std::vector<bool> answers) {
        auto queue = std::make_shared<std::deque<bool>>(answers.begin(), answers.end());
        auto lock = fake::lock();
        fake::settings().answer_dialog = [queue](const runtime::MessageDialogOptions& options) {
            const bool install = !queue->empty() && queue->front();
            if (!queue->empty()) queue->pop_front();
            test::note(std::string("answer ") + (install ? options.buttons.front() : options.buttons.back()));
            return install;
        };
    }

    runtime::AppHandle app(bool with_dialogs = true) {
        std::vector<runtime::Plugin> plugins;
        if (with_dialogs) plugins.push_back(runtime::dialog::init());
        plugins.push_back(scripted_updater(script_));
        return test::make_app(std::move(plugins));
    }

    std::shared_ptr<UpdateScript> script_ = std::make_shared<UpdateScript>();
};

TEST_F(UpdateServiceTest, IntervalIsSixHours) { EXPECT_EQ(UPDATE_INTERVAL_SECS, 21600u); }

TEST_F(UpdateServiceTest, EndsTheCycleQuietlyWhenNothingIsOffered) {
    struct Case {
        const char* what;
        bool no_updater;
        Offer offer;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"no updater", true, nothing_newer(), {"updater"}},
        {"check fails", false, check_failure(), {"updater", "check"}},
        {"nothing newer", false, nothing_newer(), {"updater", "check"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        script_->no_updater = c.no_updater;
        script_->offers = {c.offer};
        std::optional<std::string> dismissed = "1.0.0";
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();

        check_and_prompt_update(app(), dismissed);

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
    script_->offers = {offer("1.2.0"), offer("1.2.0"), offer("1.3.0"), offer("1.3.0"), offer("1.2.0")};
    const auto handle = app();
    std::optional<std::string> dismissed;
    std::vector<std::optional<std::string>> remembered;
    for (int cycle = 0; cycle < 5; ++cycle) {
        check_and_prompt_update(handle.clone(), dismissed);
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
    script_->offers = {offer("1.2.0+build.7"), offer("1.2.0-rc.1")};
    std::optional<std::string> dismissed = "1.2.0";
    check_and_prompt_update(app(), dismissed);
    check_and_prompt_update(app(), dismissed);
    EXPECT_EQ(dismissed, "1.2.0-rc.1");
    auto lock = fake::lock();
    EXPECT_EQ(fake::record().dialogs.size(), 2u);
}

TEST_F(UpdateServiceTest, AsksInTheUsersLanguageOffTheCallingThread) {
    {
        auto lock = fake::lock();
        fake::settings().languages = {"hu-HU", "de-DE"};
    }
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
    check_and_prompt_update(app(), dismissed);

    EXPECT_NE(*prompt_thread, std::thread::id());
    EXPECT_NE(*prompt_thread, std::this_thread::get_id());
    auto lock = fake::lock();
    ASSERT_EQ(fake::record().dialogs.size(), 1u);
    const auto& dialog = fake::record().dialogs.front();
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

        check_and_prompt_update(handle.clone(), dismissed);
        check_and_prompt_update(handle.clone(), dismissed);

        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(dismissed, "1.2.0");
        EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "updater", "check"}));
    }
}

TEST_F(UpdateServiceTest, AFailedInstallationOffersTheSameVersionAgain) {
    script_->offers = {offer("1.3.0"), offer("1.3.0")};
    script_->installs = {std::unexpected(runtime::Error{"Status", "404"}),
                         std::unexpected(runtime::Error{"Signature", "bad"})};
    answer_with({true, true});
    const auto handle = app();
    std::optional<std::string> dismissed = "1.2.0";
    testing::internal::CaptureStderr();

    check_and_prompt_update(handle.clone(), dismissed);
    check_and_prompt_update(handle.clone(), dismissed);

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

    EXPECT_THROW(check_and_prompt_update(app(), dismissed), fake::Restarted);

    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "message_dialog Update available",
                                                          "answer Install", "install 1.3.0", "restart"}));
    auto lock = fake::lock();
    EXPECT_EQ(fake::record().restarts, 1);
}

TEST_F(UpdateServiceTest, SleepsWholeSecondsOnTheBlockingPool) {
    auto sleeper = std::make_shared<std::thread::id>();
    {
        auto lock = fake::lock();
        fake::settings().sleep = [sleeper](std::chrono::seconds) { *sleeper = std::this_thread::get_id(); };
    }
    sleep_secs(UPDATE_INTERVAL_SECS);
    sleep_secs(0);

    EXPECT_NE(*sleeper, std::thread::id());
    EXPECT_NE(*sleeper, std::this_thread::get_id());
    auto lock = fake::lock();
    EXPECT_THAT(fake::record().sleeps, ElementsAre(std::chrono::seconds(21600), std::chrono::seconds(0)));
}

TEST_F(UpdateServiceTest, AFailedSleepIsIgnored) {
    {
        auto lock = fake::lock();
        fake::settings().sleep = [](std::chrono::seconds) { throw std::runtime_error("no thread"); };
    }
    EXPECT_NO_THROW(sleep_secs(UPDATE_INTERVAL_SECS));
}

// Lets the loop run until its n-th wait, which then never ends. Waits that
// come before it succeed, or fail when asked to.
class LoopGate {
public:
    LoopGate(int blocking_wait, bool failing_waits) : state_(std::make_shared<State>()) {
        state_->blocking_wait = blocking_wait;
        state_->failing_waits = failing_waits;
        auto lock = fake::lock();
        fake::settings().sleep = [state = state_](std::chrono::seconds) {
            if (++state->waits < state->blocking_wait) {
                if (state->failing_waits) throw std::runtime_error("wait failed");
                return;
            }
            state->reached.set_value();
            std::promise<void> never;
            never.get_future().wait();
        };
    }

    // Runs the loop on a thread of its own, as the detached task would, and
    // waits until it stands in the blocking wait.
    void run(runtime::AppHandle app) {
        std::thread([app = std::move(app)] { run_update_loop(app); }).detach();
        ASSERT_EQ(state_->reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }

private:
    struct State {
        int blocking_wait = 0;
        bool failing_waits = false;
        std::atomic<int> waits = 0;
        std::promise<void> reached;
    };
    std::shared_ptr<State> state_;
};

TEST_F(UpdateServiceTest, LoopChecksAtOnceThenAfterEachWait) {
    script_->offers = {nothing_newer(), check_failure(), nothing_newer()};
    LoopGate gate(3, false);
    gate.run(app());
    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "sleep 21600",  //
                                                          "updater", "check", "sleep 21600",  //
                                                          "updater", "check", "sleep 21600"}));
}

TEST_F(UpdateServiceTest, LoopWaitsOnlyAfterThePromptIsAnswered) {
    script_->offers = {offer("1.2.0"), offer("1.2.0"), offer("1.3.0")};
    {
        // The user leaves the prompt open; the wait must not have begun.
        auto lock = fake::lock();
        fake::settings().answer_dialog = [](const runtime::MessageDialogOptions&) {
            auto inner = fake::lock();
            fake::record().events.push_back("answer after " + std::to_string(fake::record().sleeps.size()) +
                                            " waits");
            return false;
        };
    }
    LoopGate gate(3, false);
    gate.run(app());
    EXPECT_EQ(service_events(),
              std::vector<std::string>({"updater", "check", "message_dialog Update available", "answer after 0 waits",
                                        "sleep 21600",  //
                                        "updater", "check", "sleep 21600",  //
                                        "updater", "check", "message_dialog Update available", "answer after 2 waits",
                                        "sleep 21600"}));
}

TEST_F(UpdateServiceTest, LoopGoesOnAfterFailedWaits) {
    LoopGate gate(3, true);
    gate.run(app());
    EXPECT_EQ(service_events(), std::vector<std::string>({"updater", "check", "sleep 21600",  //
                                                          "updater", "check", "sleep 21600",  //
                                                          "updater", "check", "sleep 21600"}));
}

}  // namespace
}  // namespace tavro
