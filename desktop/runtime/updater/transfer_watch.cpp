/*
 * Judges a running transfer against time and speed limits, given one observe call at each progress
 * report. The total limit counts from construction. The stall and rate checks begin at the first
 * observation with connected true. check_rate keeps a deque of (time, bytes) samples at least a
 * second apart. It compares the bytes received since its base sample with the minimum rate over
 * the window. Times and byte counts are expected never to go down, because the byte difference is
 * unsigned.
 */
#include "tavro/runtime/updater/transfer_watch.hpp"

#include <string>

namespace tavro::runtime::updater {
namespace {

using std::chrono::duration;
using std::chrono::seconds;

Error too_slow(std::string message) { return Error{"Network", "the transfer was too slow: " + std::move(message)}; }

// Samples are kept at most once a second, so the deque holds about one entry per second of the
// window.
constexpr Clock::duration sample_spacing = seconds(1);

}  // namespace

TransferWatch::TransferWatch(TransferLimits limits, Clock::time_point start)
    : limits_(limits), start_(start), last_progress_{start, 0}, samples_{{start, 0}} {}

std::expected<void, Error> TransferWatch::observe(Clock::time_point now, std::uint64_t received, bool connected) {
    // Checked before the connection state, so the total limit holds even when no connection is
    // ever made.
    if (limits_.total_limit && now - start_ >= *limits_.total_limit) {
        return std::unexpected(Error{
            "Network", "the transfer took longer than " + std::to_string(limits_.total_limit->count()) + " s"});
    }
    if (!connected) return {};
    // The first connected observation restarts progress and samples, so time spent connecting
    // counts neither as a stall nor against the rate.
    if (!connected_) {
        connected_ = true;
        last_progress_ = {now, received};
        samples_ = {last_progress_};
    }
    // The stall clock restarts only when the byte count changes.
    if (received != last_progress_.received) last_progress_ = {now, received};
    if (now - last_progress_.time >= limits_.stall_limit) {
        return std::unexpected(too_slow("no data for " + std::to_string(limits_.stall_limit.count()) + " s"));
    }
    return check_rate(now, received);
}

std::expected<void, Error> TransferWatch::check_rate(Clock::time_point now, std::uint64_t received) {
    // With no minimum rate, or a window of zero or less, no rate is enforced.
    if (!limits_.minimum_rate || limits_.minimum_rate->window <= seconds(0)) return {};
    const auto window = limits_.minimum_rate->window;
    if (now - samples_.back().time >= sample_spacing) samples_.push_back({now, received});
    // Keep the newest sample that is at least a window old as the base.
    while (samples_.size() >= 2 && now - samples_[1].time >= window) samples_.pop_front();
    const Sample& base = samples_.front();
    const duration<double> span = now - base.time;
    // The rate is judged only once a full window has passed since the base.
    if (span < window) return {};
    // For example, 5000 bytes over 10 s is 500 bytes a second, which fails a minimum of 1000.
    const double rate = static_cast<double>(received - base.received) / span.count();
    if (rate < static_cast<double>(limits_.minimum_rate->bytes_per_second)) {
        return std::unexpected(too_slow("fewer than " + std::to_string(limits_.minimum_rate->bytes_per_second) +
                                        " bytes a second over " + std::to_string(window.count()) + " s"));
    }
    return {};
}

}  // namespace tavro::runtime::updater
