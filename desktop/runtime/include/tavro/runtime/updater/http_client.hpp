#pragma once

// The updater's HTTPS client: HTTP/1.1 only, peer and host verification always
// on, proxies as the environment sets them, no total time limit but a limit on
// how long a transfer may stall.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

struct ClientOptions {
    // A transfer that receives no data for this long is aborted; a slow one
    // that keeps moving runs to its end.
    std::chrono::seconds stall_limit{120};
    std::chrono::seconds connect_timeout{30};
    // Certificate authorities to trust instead of the system's. Only tests set it.
    std::optional<std::filesystem::path> trusted_ca_file;
};

struct Header {
    std::string name;
    std::string value;
};

struct Response {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// Called for each piece of the body as it arrives: its length and the
// announced length of the whole body, when the server sent one.
using OnBodyChunk = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;

// True when the set holds a header of that name (names compare without case).
bool has_header(const std::vector<Header>& headers, std::string_view name);

// Sends a GET and reads the whole body. Fails when the request cannot be
// sent or the body cannot be read to its end; any status is a response.
std::expected<Response, Error> http_get(const std::string& url, const std::vector<Header>& headers,
                                        const ClientOptions& options, const OnBodyChunk& on_chunk = {});

}  // namespace tavro::runtime::updater
