/*
 * Checks that ThreadBuilder runs a body on a new thread with the name and stack size it was given.
 * A body that throws is reported on standard error and makes the join fail. A stack size the
 * system refuses becomes an OS error when spawn is called.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "tavro/runtime/thread.hpp"

namespace tavro::runtime {
namespace {

// What a body records about the thread it runs on, so the test thread can compare it after the
// join.
struct Seen {
    std::size_t stack_size = 0;
    std::string name;
    pthread_t id{};
};

// Reads the stack size from the calling thread's own attributes and then reads its name. The
// 16-byte buffer fits a pthread name, which holds at most 15 characters plus the terminator.
Seen look_at_this_thread() {
    Seen seen;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen.stack_size);
    pthread_attr_destroy(&attr);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    seen.id = pthread_self();
    return seen;
}

TEST(ThreadBuilder, StartsTheBodyWithItsNameAndStackSize) {
    ThreadBuilder builder;
    builder.name("context-builder").stack_size(8388608);
    auto handle = builder.spawn(look_at_this_thread);
    ASSERT_TRUE(handle);
    auto seen = handle->join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->stack_size, 8388608u);
    EXPECT_EQ(seen->name, "context-builder");
    // A different id shows that the body did not run on the test's own thread.
    EXPECT_FALSE(pthread_equal(seen->id, pthread_self()));
}

TEST(ThreadBuilder, ABodyThatThrowsIsReportedAndJoinsAsFailed) {
    ThreadBuilder builder;
    builder.name("failing");
    ::testing::internal::CaptureStderr();
    auto handle = builder.spawn([]() -> int { throw std::runtime_error("pattern does not compile"); });
    ASSERT_TRUE(handle);
    auto result = handle->join();
    const auto report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    // The report names the thread, then gives the exception's message, all on one line.
    EXPECT_EQ(report, "thread 'failing' failed: pattern does not compile\n");
}

TEST(ThreadBuilder, AnImpossibleStackSizeIsAnOsError) {
    ThreadBuilder builder;
    builder.stack_size(1);  // below the system's minimum
    auto handle = builder.spawn([] { return 0; });
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error().code, ErrorCode::os);
    // The debug text of the error carries the system's error code after the word "code ".
    EXPECT_NE(handle.error().debug().find("code "), std::string::npos);
}

}  // namespace
}  // namespace tavro::runtime
