/*
 * Tests the async runtime. spawn and Runtime::spawn start Task coroutines. run_to_end drives a
 * task on a Runtime to its result. spawn_blocking runs a function beside the workers and gives its
 * value or its exception as a Result. sleep waits on the Runtime's clock. await_reply turns a
 * callback-style Reply into a task result. A ManualClock from the test support lets the sleep test
 * move time by hand.
 */
#include "tavro/runtime/async.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/manual_clock.hpp"

namespace tavro::runtime::async_runtime {
namespace {

using namespace std::chrono_literals;

TEST(AsyncRuntime, SpawnedTasksRunOffTheCallingThread) {
    std::promise<std::thread::id> ran_on;
    // The promise is passed by reference into the coroutine frame. It stays alive because get()
    // below blocks until set_value has run.
    spawn([](std::promise<std::thread::id>& ran) -> Task<void> {
        ran.set_value(std::this_thread::get_id());
        co_return;
    }(ran_on));
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

TEST(AsyncRuntime, ATaskThatThrowsDoesNotStopLaterTasks) {
    Runtime runtime(1);
    runtime.spawn([]() -> Task<void> {
        // The co_return after the throw only serves to make the lambda a coroutine.
        throw std::runtime_error("task failed");
        co_return;
    }());
    // The runtime has a single worker, so getting 3 back shows that the earlier exception did not
    // stop it.
    EXPECT_EQ(run_to_end(runtime, []() -> Task<int> { co_return 3; }()), 3);
}

TEST(AsyncRuntime, BlockingTasksGiveTheirResultOrTheirFailure) {
    Runtime runtime(1);
    auto result = run_to_end(runtime, spawn_blocking([] { return 42; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);

    // The exception's what() text becomes the error message.
    auto failed = run_to_end(runtime, spawn_blocking([]() -> bool { throw std::runtime_error("no dialog plug-in"); }));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no dialog plug-in");
}

TEST(AsyncRuntime, ManyBlockingTasksRunAtOnceBesideOneWorker) {
    // Each waits for the next: they can only finish when they run side by
    // side, and the single worker is free all the while.
    Runtime runtime(1);
    constexpr int count = 4;
    std::vector<std::promise<void>> gates(count);
    std::vector<std::future<Result<void>>> tasks;
    for (int i = 0; i < count; ++i) {
        tasks.push_back(asio::co_spawn(runtime.executor(), spawn_blocking([&gates, i] {
                                           // Task i waits on gate i+1, so the gates open from 3
                                           // down to 0. This chain can only finish if all four
                                           // tasks run at the same time.
                                           if (i + 1 < count) gates[i + 1].get_future().wait();
                                           gates[i].set_value();
                                       }),
                                       asio::use_future));
    }
    // The lone worker still completes a plain task while the blocking tasks are waiting on one
    // another.
    EXPECT_EQ(run_to_end(runtime, []() -> Task<int> { co_return 1; }()), 1);
    for (auto& task : tasks) EXPECT_TRUE(task.get());
}

TEST(AsyncRuntime, ASleepEndsWhenItsClockHasRunAndResumesOnAWorker) {
    auto clock = std::make_shared<test_clock::ManualClock>();
    Runtime runtime(1, clock);
    auto slept = asio::co_spawn(
        runtime.executor(),
        []() -> Task<std::thread::id> {
            co_await sleep(2h);
            co_return std::this_thread::get_id();
        }(),
        asio::use_future);
    // Advancing only after the sleep is registered ensures the timer exists; advancing earlier
    // would move time before it.
    ASSERT_TRUE(clock->wait_for_sleeps(1));
    clock->advance(1h);
    // After 1h of the 2h sleep, the task has not finished.
    EXPECT_EQ(slept.wait_for(0ms), std::future_status::timeout);
    clock->advance(1h);
    EXPECT_NE(slept.get(), std::this_thread::get_id());
}

TEST(AsyncRuntime, ARequestThatIsNeverAnsweredFailsTheTask) {
    Runtime runtime(1);
    // The request callback drops its Reply without answering, and the given text becomes the
    // internal error.
    auto dropped = [] { return await_reply<int>([](Reply<int>) {}, "dropped unanswered"); };
    const auto unanswered = run_to_end(runtime, dropped());
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), (Error{ErrorCode::internal, "dropped unanswered"}));

    // The first answer counts; the rest are ignored.
    EXPECT_EQ(run_to_end(runtime, await_reply<int>(
                                      [](Reply<int> reply) {
                                          // Only this first answer reaches the task. The second
                                          // value and the fail call are ignored.
                                          reply(1);
                                          reply(2);
                                          reply.fail(Error{ErrorCode::test, "late"});
                                      },
                                      "dropped")),
              Result<int>(1));
}

}  // namespace
}  // namespace tavro::runtime::async_runtime
