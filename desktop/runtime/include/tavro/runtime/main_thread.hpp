#pragma once

// Runs work on the main thread from a task, which parks until it has run or,
// for work that another process answers, until it is answered.

#include <exception>
#include <functional>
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

// Hands start to the main thread, where it begins work that another process
// answers, and parks the task until start's callback is given the answer
// there, at once or later; the task then resumes on its runtime with it.
// Throws InternalError when the main thread drops start, or start its
// callback, without an answer, and passes on what start throws.
template <class R, class F>
async_runtime::Task<R> answered_on_main_thread(Backend& backend, F start) {
    co_return co_await async_runtime::await_reply<R>(
        [&backend, &start](async_runtime::Reply<R> reply) {
            backend.run_on_main([reply, start = std::move(start)]() mutable {
                try {
                    start(std::function<void(R)>([reply](R answer) { reply(std::move(answer)); }));
                } catch (...) {
                    reply.fail(std::current_exception());
                }
            });
        },
        "the main thread dropped the request without an answer");
}

}  // namespace tavro::runtime
