#pragma once

// Threads of the operating system with a name and a stack size of their own.

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime {

class NativeThread;

namespace detail {
template <class T>
inline constexpr bool is_result = false;
template <class T>
inline constexpr bool is_result<Result<T>> = true;

template <class T>
struct JoinedOf {
    using type = T;
};
template <class T>
struct JoinedOf<Result<T>> {
    using type = T;
};
// What a thread's join gives for a body that returns T.
template <class T>
using Joined = typename JoinedOf<T>::type;
}  // namespace detail

template <class R>
class JoinHandle {
public:
    JoinHandle(std::unique_ptr<NativeThread> thread, std::shared_ptr<std::optional<R>> result)
        : thread_(std::move(thread)), result_(std::move(result)) {}

    // Waits for the thread: its result, or a thread error when the body failed.
    Result<R> join();

private:
    std::unique_ptr<NativeThread> thread_;
    std::shared_ptr<std::optional<R>> result_;
};

class ThreadBuilder {
public:
    ThreadBuilder& name(std::string name) {
        name_ = std::move(name);
        return *this;
    }
    ThreadBuilder& stack_size(std::size_t bytes) {
        stack_size_ = bytes;
        return *this;
    }

    // Starts the body. A body that throws, or that gives an error, reports
    // the failure on standard error and ends its thread; the join then says
    // so. A body that gives a Result is joined for its value.
    template <class F>
    auto spawn(F body) -> Result<JoinHandle<detail::Joined<std::invoke_result_t<F>>>> {
        using R = detail::Joined<std::invoke_result_t<F>>;
        auto result = std::make_shared<std::optional<R>>();
        auto thread = spawn_native([body = std::move(body), result, name = name_]() mutable {
            try {
                auto value = body();
                if constexpr (detail::is_result<std::invoke_result_t<F>>) {
                    if (!value) return report_failure(name, value.error().message.c_str());
                    result->emplace(std::move(*value));
                } else {
                    result->emplace(std::move(value));
                }
            } catch (const std::exception& e) {
                report_failure(name, e.what());
            } catch (...) {
                report_failure(name, "unknown failure");
            }
        });
        if (!thread) return std::unexpected(thread.error());
        return JoinHandle<R>(std::move(*thread), std::move(result));
    }

private:
    Result<std::unique_ptr<NativeThread>> spawn_native(std::move_only_function<void()> body);
    static void report_failure(const std::string& name, const char* what);

    std::string name_;
    std::size_t stack_size_ = 0;
};

// Owns a running thread; joins it when it goes.
class NativeThread {
public:
    virtual ~NativeThread() = default;
    virtual void join() = 0;
};

template <class R>
Result<R> JoinHandle<R>::join() {
    thread_->join();
    if (!result_->has_value()) return std::unexpected(Error{ErrorCode::thread, "the thread's body failed"});
    return std::move(**result_);
}

}  // namespace tavro::runtime
