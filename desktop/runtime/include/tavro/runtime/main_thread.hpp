#pragma once

// Runs work on the main thread from a task, which parks until it has run or,
// for work that another process answers, until it is answered.

#include <functional>
#include <type_traits>
#include <utility>

#include "tavro/runtime/async.hpp"
#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

// Hands the work, which gives a Result, to the main thread; the task resumes
// on its runtime with that result, or with an internal error when the main
// thread drops the work without running it.
template <class F, class R = std::invoke_result_t<F&>>
async_runtime::Task<R> on_main_thread(Backend& backend, F work) {
    auto outcome = co_await async_runtime::await_reply<R>(
        [&backend, &work](async_runtime::Reply<R> reply) {
            backend.run_on_main([reply, work = std::move(work)]() mutable { reply(work()); });
        },
        "the main thread dropped the request without an answer");
    co_return outcome ? std::move(*outcome) : R(std::unexpected(std::move(outcome.error())));
}

// Hands start to the main thread, where it begins work that another process
// answers, and parks the task until start's callback is given the answer (a
// Result) there, at once or later; the task then resumes on its runtime with
// it, or with an internal error when the main thread drops start, or start
// its callback, without an answer.
template <class R, class F>
async_runtime::Task<R> answered_on_main_thread(Backend& backend, F start) {
    auto outcome = co_await async_runtime::await_reply<R>(
        [&backend, &start](async_runtime::Reply<R> reply) {
            backend.run_on_main([reply, start = std::move(start)]() mutable {
                start(std::function<void(R)>([reply](R answer) { reply(std::move(answer)); }));
            });
        },
        "the main thread dropped the request without an answer");
    co_return outcome ? std::move(*outcome) : R(std::unexpected(std::move(outcome.error())));
}

}  // namespace tavro::runtime
