#pragma once

// A clock that tests move by hand: a task's sleep is noted in the fake
// back-end's record ("sleep <seconds>") and ends only when the test has moved
// the clock past it. No real time passes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavro/runtime/async.hpp"
#include "tavro/runtime/fake/fake.hpp"

namespace tavro::test_clock {

class ManualClock final : public runtime::async_runtime::Clock {
public:
    using Duration = std::chrono::nanoseconds;

    runtime::async_runtime::Task<void> sleep(Duration duration) override {
        co_await runtime::async_runtime::await_reply<void>(
            [this, duration](runtime::async_runtime::Reply<void> reply) { start(duration, std::move(reply)); },
            "the clock went away");
    }

    // Moves the clock on; every sleep whose end has come ends now.
    void advance(Duration by) {
        std::vector<runtime::async_runtime::Reply<void>> due;
        {
            std::scoped_lock lock(mutex_);
            now_ += by;
            std::erase_if(waiting_, [&](Waiting& w) {
                if (w.until > now_) return false;
                due.push_back(std::move(w.reply));
                return true;
            });
        }
        for (const auto& reply : due) reply();
    }

    // Waits (a minute at most) until that many sleeps have begun in all.
    bool wait_for_sleeps(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return started_ >= count; });
    }

    [[nodiscard]] std::size_t waiting() {
        std::scoped_lock lock(mutex_);
        return waiting_.size();
    }

    // Lets the sleeps that have not ended go unanswered. Call only once the
    // runtime has stopped.
    void abandon() {
        std::scoped_lock lock(mutex_);
        waiting_.clear();
    }

private:
    struct Waiting {
        Duration until;
        runtime::async_runtime::Reply<void> reply;
    };

    void start(Duration duration, runtime::async_runtime::Reply<void> reply) {
        {
            auto record_lock = runtime::fake::lock();
            runtime::fake::record().events.push_back(
                "sleep " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()));
        }
        {
            std::scoped_lock lock(mutex_);
            ++started_;
            const Duration until = duration > Duration::max() - now_ ? Duration::max() : now_ + duration;
            if (duration > Duration::zero()) waiting_.push_back(Waiting{until, reply});
        }
        changed_.notify_all();
        if (duration <= Duration::zero()) reply();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Duration now_{};
    std::size_t started_ = 0;
    std::vector<Waiting> waiting_;
};

}  // namespace tavro::test_clock
