#pragma once

// Runs work on the main thread from another thread and waits for its result.

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

// Hands the work to the main thread and blocks until it has run. Throws
// InternalError when the main thread drops the work without running it, and
// passes on what the work throws. Must not be called on the main thread.
template <class F>
auto on_main_thread(Backend& backend, F work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    auto answer = std::make_shared<std::promise<R>>();
    auto future = answer->get_future();
    backend.run_on_main([answer, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                answer->set_value();
            } else {
                answer->set_value(work());
            }
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (const std::future_error&) {
        throw InternalError("the main thread dropped the request without an answer");
    }
}

}  // namespace tavro::runtime
