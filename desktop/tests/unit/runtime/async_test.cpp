#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "tavro/runtime/async.hpp"

namespace tavro::runtime::async_runtime {
namespace {

TEST(AsyncRuntime, SpawnedTasksRunOffTheCallingThread) {
    std::promise<std::thread::id> ran_on;
    spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
}

TEST(AsyncRuntime, ATaskThatThrowsDoesNotStopLaterTasks) {
    spawn([] { throw std::runtime_error("task failed"); });
    std::promise<void> later;
    spawn([&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(AsyncRuntime, BlockingTasksGiveTheirResult) {
    auto task = spawn_blocking([] { return 42; });
    auto result = task.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
}

TEST(AsyncRuntime, ABlockingTaskThatThrowsIsAFailedJoin) {
    auto task = spawn_blocking([]() -> bool { throw std::runtime_error("no dialog plug-in"); });
    auto result = task.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no dialog plug-in");
}

TEST(AsyncRuntime, ManyBlockingTasksRunAtOnce) {
    // Each waits for the next: they can only finish when they run side by side.
    constexpr int count = 4;
    std::vector<std::promise<void>> gates(count);
    std::vector<BlockingTask<void>> tasks;
    for (int i = 0; i < count; ++i) {
        tasks.push_back(spawn_blocking([&, i] {
            if (i + 1 < count) gates[i + 1].get_future().wait();
            gates[i].set_value();
        }));
    }
    for (auto& task : tasks) EXPECT_TRUE(task.join());
}

}  // namespace
}  // namespace tavro::runtime::async_runtime
