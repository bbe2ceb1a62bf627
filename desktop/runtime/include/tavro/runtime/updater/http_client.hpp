#pragma once

// The updater's HTTPS client: HTTP/1.1 only, https only (requests and
// redirects), peer and host verification always on (on Windows also checked
// against the system's certificate store before each request is sent),
// proxies as the system sets them. Each transfer is bounded, by libcurl's own
// time, rate and size limits: it ends when it stalls, and, as its caller
// sets, when it takes too long in all, moves too slowly or brings more body
// than allowed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

struct MinimumRate {
    std::uint64_t bytes_per_second = 0;
    std::chrono::seconds window{0};  // the rate is judged over this long
};

// The time limits of one transfer. libcurl judges the stall and the rate
// once the request has been sent (connecting has a time limit of its own).
struct TransferLimits {
    // No byte for this long ends the transfer.
    std::chrono::seconds stall_limit{120};
    // The whole transfer, from its start to its last byte.
    std::optional<std::chrono::seconds> total_limit;
    // Less than this rate for a whole window ends the transfer. It takes the
    // stall limit's place, since no byte at all is less than any rate; a
    // stall limit shorter than the window shortens the window to it.
    std::optional<MinimumRate> minimum_rate;
};

struct ClientOptions {
    TransferLimits limits;
    std::chrono::seconds connect_timeout{30};
    // A body longer than this fails the transfer (as does one longer than
    // its announced Content-Length).
    std::optional<std::uint64_t> max_body_size;
    // Certificate authorities to trust instead of the system's. Only tests set
    // it; on Windows the system's store must trust the server as well.
    std::optional<std::filesystem::path> trusted_ca_file;
};

struct Header {
    std::string name;
    std::string value;
};

// Where a response's body goes as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once, before any of the body, with the final status and the
    // announced length. False: the body is not wanted and the transfer ends
    // there (the status is still the answer).
    virtual Result<bool> begin(long status, std::optional<std::uint64_t> content_length) = 0;
    // One piece of the body; an error ends the transfer with it.
    virtual Result<void> write(std::span<const std::uint8_t> piece) = 0;
};

struct Response {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// True when the set holds a header of that name (names compare without case).
bool has_header(const std::vector<Header>& headers, std::string_view name);

// Sends a GET and hands the body to the sink. Its result is the status;
// it fails when the request cannot be sent, the body cannot be read to its
// end, a limit is passed or the sink refuses a piece.
Result<long> http_get(const std::string& url, const std::vector<Header>& headers, const ClientOptions& options,
                      BodySink& sink);

// Sends a GET and keeps the body of a 2xx answer in memory (options should
// bound its size); the body of any other answer is not read.
Result<Response> http_get(const std::string& url, const std::vector<Header>& headers, const ClientOptions& options);

}  // namespace tavro::runtime::updater
