#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

namespace tavro::runtime::async_runtime {

// A blocking task that ended abnormally (it threw).
struct JoinError {
    std::string message;
};

// Runs a task detached on the runtime's worker threads. The runtime is
// created when it is first used and lives until the process ends.
void spawn(std::move_only_function<void()> task);

// Runs blocking work on a thread of the blocking pool, apart from the workers.
void spawn_blocking_raw(std::move_only_function<void()> work);

template <class R>
class BlockingTask {
public:
    explicit BlockingTask(std::future<R> future) : future_(std::move(future)) {}

    // Waits for the task: its result, or word that it failed.
    std::expected<R, JoinError> join() {
        try {
            if constexpr (std::is_void_v<R>) {
                future_.get();
                return {};
            } else {
                return future_.get();
            }
        } catch (const std::exception& e) {
            return std::unexpected(JoinError{e.what()});
        } catch (...) {
            return std::unexpected(JoinError{"blocking task failed"});
        }
    }

private:
    std::future<R> future_;
};

template <class F>
auto spawn_blocking(F work) -> BlockingTask<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::move(work));
    auto future = task.get_future();
    spawn_blocking_raw([task = std::move(task)]() mutable { task(); });
    return BlockingTask<R>(std::move(future));
}

}  // namespace tavro::runtime::async_runtime
