#pragma once

// Runs work on the main thread from a task, which parks until it has run.

#include <exception>
#include <type_traits>
#include <utility>

#include "tavro/runtime/async.hpp"
#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

// Hands the work to the main thread; the task resumes on its runtime with the
// work's result. Throws InternalError when the main thread drops the work
// without running it, and passes on what the work throws.
template <class F, class R = std::invoke_result_t<F&>>
async_runtime::Task<R> on_main_thread(Backend& backend, F work) {
    co_return co_await async_runtime::await_reply<R>(
        [&backend, &work](async_runtime::Reply<R> reply) {
            backend.run_on_main([reply, work = std::move(work)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        reply();
                    } else {
                        reply(work());
                    }
                } catch (...) {
                    reply.fail(std::current_exception());
                }
            });
        },
        "the main thread dropped the request without an answer");
}

}  // namespace tavro::runtime
