#pragma once

// The time limits of one transfer, judged from clock readings and the count
// of body bytes received so far.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

using Clock = std::chrono::steady_clock;

struct MinimumRate {
    std::uint64_t bytes_per_second = 0;
    std::chrono::seconds window{0};  // the rate is averaged over this long
};

struct TransferLimits {
    // No byte for this long, once connected, ends the transfer (connecting
    // has a time limit of its own).
    std::chrono::seconds stall_limit{120};
    // The whole transfer, from its start to its last byte.
    std::optional<std::chrono::seconds> total_limit;
    // Fewer bytes than this rate over any full window ends the transfer.
    std::optional<MinimumRate> minimum_rate;
};

class TransferWatch {
public:
    TransferWatch(TransferLimits limits, Clock::time_point start);

    // Fails once a limit is passed at time now with received bytes in all.
    // The stall and the rate are judged from the first reading that is
    // connected on.
    std::expected<void, Error> observe(Clock::time_point now, std::uint64_t received, bool connected = true);

private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t received = 0;
    };

    std::expected<void, Error> check_rate(Clock::time_point now, std::uint64_t received);

    TransferLimits limits_;
    Clock::time_point start_;
    bool connected_ = false;
    Sample last_progress_;
    std::deque<Sample> samples_;  // about one a second, the oldest at most a window back
};

}  // namespace tavro::runtime::updater
