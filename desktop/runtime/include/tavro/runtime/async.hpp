#pragma once

// The asynchronous runtime: tasks are coroutines that park while they wait (on
// a timer, on blocking work, on the main thread, on a dialog's answer) and hold
// no thread meanwhile. Workers run the tasks between their waits; blocking work
// goes to a separate blocking pool.

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::async_runtime {

template <class T = void>
using Task = asio::awaitable<T>;

// What a task's sleep waits on: a steady timer, or a clock that a test drives.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Task<void> sleep(std::chrono::nanoseconds duration) = 0;
};

// The steady timer of the executor that the waiting task runs on.
std::shared_ptr<Clock> steady_clock();

// Worker threads that run tasks, with the clock their sleeps wait on.
class Runtime {
public:
    explicit Runtime(std::size_t workers, std::shared_ptr<Clock> clock = steady_clock());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    [[nodiscard]] asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
    // Starts the task detached: nothing waits for it; a task that fails ends.
    void spawn(Task<void> task);
    // Stops the workers and waits for them; parked tasks stay where they are.
    void stop();

private:
    asio::thread_pool pool_;
};

// The process's runtime: max(2, cores) workers, created when it is first used
// and never torn down, so that no exit waits for a task wherever it stands.
Runtime& shared();

// Starts the task detached on the process's runtime.
void spawn(Task<void> task);

// Parks the task for that long on its runtime's clock.
Task<void> sleep(std::chrono::nanoseconds duration);

// Runs blocking work on a thread of the blocking pool, apart from the workers.
// Fails when no thread can be started for it.
Result<void> spawn_blocking_raw(std::move_only_function<void()> work);

namespace detail {

template <class R>
using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// Completes the waiting task on its own executor, from whatever thread answers.
template <class Value, class Handler>
auto completion_of(Handler handler) {
    return [handler = std::move(handler)](Result<Value> outcome) mutable {
        auto executor = asio::get_associated_executor(handler);
        asio::post(executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
            std::move(handler)(std::move(outcome));
        });
    };
}

}  // namespace detail

// The one answer to a request that another thread carries out. Copies share
// it; the first answer counts. When the last copy goes unanswered, the waiting
// task gets an internal error with the text given at the start.
template <class R>
class Reply {
    using Value = detail::Stored<R>;

public:
    using Complete = std::move_only_function<void(Result<Value>)>;

    Reply(Complete complete, std::string dropped)
        : state_(std::make_shared<State>(std::move(complete), std::move(dropped))) {}

    template <class... V>
    void operator()(V&&... value) const {
        state_->finish(Result<Value>(std::in_place, std::forward<V>(value)...));
    }
    void fail(Error error) const { state_->finish(std::unexpected(std::move(error))); }

private:
    struct State {
        State(Complete c, std::string d) : complete(std::move(c)), dropped(std::move(d)) {}
        ~State() {
            if (complete) complete(std::unexpected(Error{ErrorCode::internal, dropped}));
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        void finish(Result<Value> outcome) {
            Complete once;
            {
                std::scoped_lock lock(mutex);
                once = std::exchange(complete, nullptr);
            }
            if (once) once(std::move(outcome));
        }
        std::mutex mutex;
        Complete complete;
        std::string dropped;
    };
    std::shared_ptr<State> state_;
};

// Parks the task until start's request is answered through the Reply it gets:
// the answer, or the error of a request that failed or went unanswered.
template <class R, class Start>
Task<Result<R>> await_reply(Start start, const char* dropped) {
    using Value = detail::Stored<R>;
    auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<Value>)>(
        [&start, dropped](auto handler) { start(Reply<R>(detail::completion_of<Value>(std::move(handler)), dropped)); },
        asio::use_awaitable);
    if constexpr (std::is_void_v<R>) {
        if (!outcome) co_return std::unexpected(std::move(outcome.error()));
        co_return Result<void>();
    } else {
        co_return outcome;
    }
}

// Runs the work on the blocking pool and parks the task until it has run: its
// result, or the error of work that threw or found no thread to run on. The
// pool is where the program's blocking work and the libraries it calls meet:
// what they throw is caught here.
template <class F, class R = std::invoke_result_t<F&>>
Task<Result<R>> spawn_blocking(F work) {
    co_return co_await await_reply<R>(
        [&work](Reply<R> reply) {
            auto started = spawn_blocking_raw([work = std::move(work), reply]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        reply();
                    } else {
                        reply(work());
                    }
                } catch (const std::exception& e) {
                    reply.fail(Error{ErrorCode::blocking_task, e.what()});
                } catch (...) {
                    reply.fail(Error{ErrorCode::blocking_task, "blocking task failed"});
                }
            });
            if (!started) reply.fail(started.error());
        },
        "the blocking task ended without a result");
}

// Runs the task to its end on the runtime and waits for it on this thread
// (tests, and callers that are not tasks themselves): its result, or what it
// threw. Must not be called on one of the runtime's own workers.
template <class T>
T run_to_end(Runtime& runtime, Task<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

}  // namespace tavro::runtime::async_runtime
