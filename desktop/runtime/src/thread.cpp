/*
 * Starts POSIX threads for ThreadBuilder and wraps each one in a NativeThread that joins it when
 * destroyed. spawn_native hands a heap-allocated Start, holding the body and the name, to
 * thread_main. thread_main takes ownership of it, names the thread on Linux and runs the body.
 */
#include "tavro/runtime/thread.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavro::runtime {
namespace {

class PosixThread final : public NativeThread {
public:
    explicit PosixThread(pthread_t id) : id_(id) {}
    // Destruction blocks until the thread has finished, unless join was already called.
    ~PosixThread() override { join(); }
    PosixThread(const PosixThread&) = delete;
    PosixThread& operator=(const PosixThread&) = delete;

    void join() override {
        // joinable_ stops a second call from running pthread_join on an id that was already
        // joined.
        if (joinable_) {
            pthread_join(id_, nullptr);
            joinable_ = false;
        }
    }

private:
    pthread_t id_;
    bool joinable_ = true;
};

struct Start {
    std::move_only_function<void()> body;
    std::string name;
};

void* thread_main(void* raw) {
    // The Start is owned from here, so it is freed once the body returns.
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
#ifdef __linux__
    // Linux limits thread names to 16 bytes including the terminator, so the name is cut to 15
    // characters.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
#endif
    start->body();
    return nullptr;
}

class Attributes {
public:
    Attributes() { pthread_attr_init(&attr_); }
    ~Attributes() { pthread_attr_destroy(&attr_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_;
};

Error os_error(int code) { return Error{ErrorCode::os, "code " + std::to_string(code) + ": " + std::strerror(code)}; }

}  // namespace

Result<std::unique_ptr<NativeThread>> ThreadBuilder::spawn_native(std::move_only_function<void()> body) {
    Attributes attributes;
    // A stack size of zero leaves the system's default stack size.
    if (stack_size_ != 0) {
        if (int code = pthread_attr_setstacksize(attributes.get(), stack_size_); code != 0) {
            return std::unexpected(os_error(code));
        }
    }
    auto start = std::make_unique<Start>(Start{std::move(body), name_});
    pthread_t id;
    if (int code = pthread_create(&id, attributes.get(), thread_main, start.get()); code != 0) {
        return std::unexpected(os_error(code));
    }
    // The Start is released only after pthread_create has succeeded. On failure the unique_ptr
    // still owns it and frees it.
    start.release();  // the thread owns it now
    return std::make_unique<PosixThread>(id);
}

void ThreadBuilder::report_failure(const std::string& name, const char* what) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", name.c_str(), what);
}

}  // namespace tavro::runtime
