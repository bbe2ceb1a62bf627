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
#include <exception>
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

// A blocking task that ended abnormally (it threw).
struct JoinError {
    std::string message;
};

// Runs blocking work on a thread of the blocking pool, apart from the workers.
// Throws when no thread can be started for it.
void spawn_blocking_raw(std::move_only_function<void()> work);

namespace detail {

template <class R>
using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// Completes the waiting task on its own executor, from whatever thread answers.
template <class Value, class Handler>
auto completion_of(Handler handler) {
    return [handler = std::move(handler)](std::exception_ptr error, std::optional<Value> value) mutable {
        auto executor = asio::get_associated_executor(handler);
        asio::post(executor, [handler = std::move(handler), error, value = std::move(value)]() mutable {
            std::move(handler)(error, std::move(value));
        });
    };
}

}  // namespace detail

// The one answer to a request that another thread carries out. Copies share
// it; the first answer counts. When the last copy goes unanswered, the waiting
// task fails with InternalError and the text given at the start.
template <class R>
class Reply {
    using Value = detail::Stored<R>;

public:
    using Complete = std::move_only_function<void(std::exception_ptr, std::optional<Value>)>;

    Reply(Complete complete, std::string dropped)
        : state_(std::make_shared<State>(std::move(complete), std::move(dropped))) {}

    template <class... V>
    void operator()(V&&... value) const {
        state_->finish(nullptr, std::optional<Value>(std::in_place, std::forward<V>(value)...));
    }
    void fail(std::exception_ptr error) const { state_->finish(error, std::nullopt); }

private:
    struct State {
        State(Complete c, std::string d) : complete(std::move(c)), dropped(std::move(d)) {}
        ~State() {
            if (complete) complete(std::make_exception_ptr(InternalError(dropped)), std::nullopt);
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        void finish(std::exception_ptr error, std::optional<Value> value) {
            Complete once;
            {
                std::scoped_lock lock(mutex);
                once = std::exchange(complete, nullptr);
            }
            if (once) once(error, std::move(value));
        }
        std::mutex mutex;
        Complete complete;
        std::string dropped;
    };
    std::shared_ptr<State> state_;
};

// Parks the task until start's request is answered through the Reply it gets.
template <class R, class Start>
Task<R> await_reply(Start start, const char* dropped) {
    using Value = detail::Stored<R>;
    auto value = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                               void(std::exception_ptr, std::optional<Value>)>(
        [&start, dropped](auto handler) {
            start(Reply<R>(detail::completion_of<Value>(std::move(handler)), dropped));
        },
        asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

// Runs the work on the blocking pool and parks the task until it has run: its
// result, or word that it threw.
template <class F, class R = std::invoke_result_t<F&>>
Task<std::expected<R, JoinError>> spawn_blocking(F work) {
    auto outcome = co_await await_reply<std::expected<R, JoinError>>(
        [&work](Reply<std::expected<R, JoinError>> reply) {
            // When no thread can be started, the work goes unrun and its
            // reply unanswered: the task fails with InternalError.
            try {
                spawn_blocking_raw([work = std::move(work), reply]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        reply(std::expected<void, JoinError>());
                    } else {
                        reply(std::expected<R, JoinError>(work()));
                    }
                } catch (const std::exception& e) {
                    reply(std::unexpected(JoinError{e.what()}));
                } catch (...) {
                    reply(std::unexpected(JoinError{"blocking task failed"}));
                }
            });
            } catch (...) {
            }
        },
        "the blocking task ended without a result");
    co_return outcome;
}

// Runs the task to its end on the runtime and waits for it on this thread
// (tests, and callers that are not tasks themselves): its result, or what it
// threw. Must not be called on one of the runtime's own workers.
template <class T>
T run_to_end(Runtime& runtime, Task<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

}  // namespace tavro::runtime::async_runtime
