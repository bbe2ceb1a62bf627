#include "tavro/runtime/async.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

namespace tavro::runtime::async_runtime {
namespace {

class SteadyClock final : public Clock {
public:
    Task<void> sleep(std::chrono::nanoseconds duration) override {
        asio::steady_timer timer(co_await asio::this_coro::executor, duration);
        co_await timer.async_wait(asio::use_awaitable);
    }
};

// The clock of a runtime, kept with its worker pool so that a task finds it
// through the executor it runs on.
class ClockService final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit ClockService(asio::execution_context& context) : ClockService(context, steady_clock()) {}
    ClockService(asio::execution_context& context, std::shared_ptr<Clock> clock)
        : service(context), clock_(std::move(clock)) {}

    [[nodiscard]] const std::shared_ptr<Clock>& clock() const { return clock_; }

private:
    void shutdown() override {}
    std::shared_ptr<Clock> clock_;
};

// The blocking pool: threads start as work comes and stay for later work. They
// hold the pool's state themselves, so it outlives every one of them whatever
// happens at process exit.
struct BlockingPool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::move_only_function<void()>> queue;
    std::size_t idle = 0;
    std::size_t started = 0;
    static constexpr std::size_t limit = 512;
};

void serve(const std::shared_ptr<BlockingPool>& pool) {
    for (;;) {
        std::move_only_function<void()> work;
        {
            std::unique_lock lock(pool->mutex);
            ++pool->idle;
            pool->ready.wait(lock, [&] { return !pool->queue.empty(); });
            --pool->idle;
            work = std::move(pool->queue.front());
            pool->queue.pop_front();
        }
        try {
            work();
        } catch (...) {
            // Work that fails ends; the thread serves the next.
        }
    }
}

const std::shared_ptr<BlockingPool>& blocking_pool() {
    static const auto pool = std::make_shared<BlockingPool>();
    return pool;
}

}  // namespace

std::shared_ptr<Clock> steady_clock() {
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

Runtime::Runtime(std::size_t workers, std::shared_ptr<Clock> clock) : pool_(workers) {
    asio::make_service<ClockService>(pool_, std::move(clock));
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    pool_.stop();
    pool_.join();
}

void Runtime::spawn(Task<void> task) { asio::co_spawn(pool_, std::move(task), asio::detached); }

Runtime& shared() {
    // Deliberately never destroyed: tasks may stand in any wait when the
    // process ends, and the exit must not wait for them.
    static Runtime& runtime =
        *std::make_unique<Runtime>(std::max<std::size_t>(2, std::thread::hardware_concurrency())).release();
    return runtime;
}

void spawn(Task<void> task) { shared().spawn(std::move(task)); }

Task<void> sleep(std::chrono::nanoseconds duration) {
    const auto executor = co_await asio::this_coro::executor;
    auto& context = asio::query(executor, asio::execution::context);
    const auto clock = asio::use_service<ClockService>(context).clock();
    co_await clock->sleep(duration);
}

Result<void> spawn_blocking_raw(std::move_only_function<void()> work) {
    const auto& pool = blocking_pool();
    std::unique_lock lock(pool->mutex);
    pool->queue.push_back(std::move(work));
    if (pool->idle < pool->queue.size() && pool->started < BlockingPool::limit) {
        // The thread library reports a thread it cannot start by throwing.
        try {
            std::thread([pool = pool] { serve(pool); }).detach();
            ++pool->started;
        } catch (const std::system_error& error) {
            // With no thread at all the work would never run: hand it back.
            // Otherwise a thread that is there takes it once it is free.
            if (pool->started == 0) {
                pool->queue.pop_back();
                return std::unexpected(Error{ErrorCode::thread, error.what()});
            }
        }
    }
    pool->ready.notify_one();
    return {};
}

}  // namespace tavro::runtime::async_runtime
