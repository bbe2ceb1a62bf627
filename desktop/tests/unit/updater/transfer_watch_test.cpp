// The time limits of a transfer, against a clock the test moves.

#include <gtest/gtest.h>

#include "tavro/runtime/updater/transfer_watch.hpp"

namespace {

using namespace std::chrono_literals;
using tavro::runtime::updater::Clock;
using tavro::runtime::updater::MinimumRate;
using tavro::runtime::updater::TransferLimits;
using tavro::runtime::updater::TransferWatch;

const Clock::time_point start{};

// Feeds the watch one reading a second of a transfer that brings
// bytes_per_second, and gives the second at which it failed (or -1).
int fails_after(const TransferLimits& limits, std::uint64_t bytes_per_second, int seconds,
                std::uint64_t first_burst = 0) {
    TransferWatch watch(limits, start);
    if (!watch.observe(start, 0)) return 0;  // connected at once
    std::uint64_t received = first_burst;
    for (int second = 1; second <= seconds; ++second) {
        received += bytes_per_second;
        if (!watch.observe(start + std::chrono::seconds(second), received)) return second;
    }
    return -1;
}

TEST(TransferWatch, StallIsCountedFromTheLastByte) {
    TransferLimits limits;
    limits.stall_limit = 120s;
    TransferWatch watch(limits, start);
    EXPECT_TRUE(watch.observe(start + 100s, 0));
    EXPECT_TRUE(watch.observe(start + 119s, 1));  // one byte: the count starts again
    EXPECT_TRUE(watch.observe(start + 238s, 1));
    const auto stalled = watch.observe(start + 239s, 1);
    ASSERT_FALSE(stalled);
    EXPECT_NE(stalled.error().message.find("no data for 120 s"), std::string::npos);
}

TEST(TransferWatch, StallAndRateCountFromTheConnection) {
    TransferLimits limits;
    limits.stall_limit = 10s;
    limits.minimum_rate = MinimumRate{1024, 60s};
    limits.total_limit = 100s;
    TransferWatch watch(limits, start);
    EXPECT_TRUE(watch.observe(start + 25s, 0, /*connected=*/false));
    EXPECT_TRUE(watch.observe(start + 30s, 0, /*connected=*/true));
    EXPECT_TRUE(watch.observe(start + 39s, 0));
    EXPECT_FALSE(watch.observe(start + 40s, 0));

    TransferWatch connecting(limits, start);
    EXPECT_TRUE(connecting.observe(start + 99s, 0, /*connected=*/false));
    EXPECT_FALSE(connecting.observe(start + 100s, 0, /*connected=*/false));  // the total counts from the start
}

TEST(TransferWatch, TotalTimeEndsEvenAMovingTransfer) {
    TransferLimits limits;
    limits.total_limit = 60s;
    EXPECT_EQ(fails_after(limits, 1'000'000, 100), 60);
    limits.total_limit.reset();
    EXPECT_EQ(fails_after(limits, 1, 1000), -1);  // without it a byte a second goes on
}

TEST(TransferWatch, MinimumRateIsAveragedOverItsWindow) {
    TransferLimits limits;
    limits.minimum_rate = MinimumRate{1024, 60s};
    struct Case {
        const char* what;
        std::uint64_t rate;
        std::uint64_t burst;
        int expected;
    };
    const Case cases[] = {
        {"at the rate", 1024, 0, -1},
        {"a byte a second", 1, 0, 60},
        {"just below the rate", 1000, 0, 60},
        // A quick start carries the average for a window, then no longer.
        {"a burst then a drip", 1, 200 * 1024, 61},
    };
    for (const auto& c : cases) EXPECT_EQ(fails_after(limits, c.rate, 600, c.burst), c.expected) << c.what;
}

TEST(TransferWatch, SlowMiddleOfAFastTransferFailsOnceItFillsAWindow) {
    TransferLimits limits;
    limits.minimum_rate = MinimumRate{1024, 60s};
    TransferWatch watch(limits, start);
    std::uint64_t received = 0;
    int failed_at = -1;
    for (int second = 1; second <= 400 && failed_at < 0; ++second) {
        received += second <= 100 ? 100 * 1024 : 10;  // fast for 100 s, then 10 bytes a second
        if (!watch.observe(start + std::chrono::seconds(second), received)) failed_at = second;
    }
    EXPECT_GT(failed_at, 100);
    EXPECT_LE(failed_at, 161);
}

TEST(TransferWatch, ReadingsMoreOftenThanEachSecondJudgeTheSame) {
    TransferLimits limits;
    limits.minimum_rate = MinimumRate{1024, 60s};
    TransferWatch watch(limits, start);
    int failed_at_ms = -1;
    for (int ms = 10; ms <= 120'000 && failed_at_ms < 0; ms += 10) {
        if (!watch.observe(start + std::chrono::milliseconds(ms), static_cast<std::uint64_t>(ms) / 2))
            failed_at_ms = ms;  // 500 bytes a second
    }
    EXPECT_GE(failed_at_ms, 60'000);
    EXPECT_LE(failed_at_ms, 61'000);
}

}  // namespace
