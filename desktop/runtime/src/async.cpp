#include "tavro/runtime/async.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tavro::runtime::async_runtime {
namespace {

// The worker pool. Workers hold the state themselves, so it outlives every
// worker whatever happens at process exit.
struct Workers {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::move_only_function<void()>> queue;
    std::size_t idle = 0;
    std::size_t started = 0;
    std::size_t limit = std::max<std::size_t>(2, std::thread::hardware_concurrency());
};

void work(const std::shared_ptr<Workers>& pool) {
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(pool->mutex);
            ++pool->idle;
            pool->ready.wait(lock, [&] { return !pool->queue.empty(); });
            --pool->idle;
            task = std::move(pool->queue.front());
            pool->queue.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task that fails ends; the rest of the program goes on.
        }
    }
}

const std::shared_ptr<Workers>& workers() {
    static const auto pool = std::make_shared<Workers>();
    return pool;
}

}  // namespace

void spawn(std::move_only_function<void()> task) {
    const auto& pool = workers();
    std::unique_lock lock(pool->mutex);
    pool->queue.push_back(std::move(task));
    if (pool->idle < pool->queue.size() && pool->started < pool->limit) {
        std::thread([pool = pool] { work(pool); }).detach();
        ++pool->started;
    }
    pool->ready.notify_one();
}

void spawn_blocking_raw(std::move_only_function<void()> work) {
    std::thread([work = std::move(work)]() mutable { work(); }).detach();
}

}  // namespace tavro::runtime::async_runtime
