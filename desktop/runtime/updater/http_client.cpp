/*
 * Performs HTTPS GET requests with libcurl and streams each response body into a BodySink.
 * http_get builds the header list and fills a Transfer that libcurl's write callback take_body
 * receives. It then configures the easy handle and runs it. The sink learns the status once: on
 * the first body piece, or after the transfer when no body came. Errors found inside callbacks are
 * stored in the Transfer and reported instead of libcurl's code, and passed_limit rewords timeouts
 * and size refusals. The overload without a sink keeps a 2xx body in memory.
 */
#include "tavro/runtime/updater/http_client.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include <curl/curl.h>

#include "tavro/runtime/text.hpp"
#include "tavro/runtime/updater/endpoint_url.hpp"
#include "tavro/runtime/updater/server_trust.hpp"
#include "tavro/runtime/updater/system_proxy.hpp"

namespace tavro::runtime::updater {
namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

bool curl_ready() {
    // curl_global_init runs once, on the first call. A failure is remembered and returned on every
    // later call.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

Error network_error(std::string message) { return Error{ErrorCode::network, std::move(message)}; }

Error too_slow(std::string message) { return network_error("the transfer was too slow: " + std::move(message)); }

// One transfer: the sink, the size limit, and why it was ended when it was
// ended from inside.
struct Transfer {
    CURL* handle = nullptr;
    BodySink* sink = nullptr;
    const ClientOptions* options = nullptr;
    bool begun = false;
    bool unwanted = false;  // the sink declined the body
    // announced is the Content-Length libcurl reported, if there was one. received counts the body
    // bytes taken so far.
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    std::optional<Error> failure;
};

std::optional<std::uint64_t> announced_length(CURL* handle) {
    curl_off_t length = -1;
    // libcurl reports -1 when it knows no length.
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

Result<void> begin_body(Transfer& transfer) {
    transfer.begun = true;
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.announced = announced_length(transfer.handle);
    auto wanted = transfer.sink->begin(status, transfer.announced);
    if (!wanted) return std::unexpected(wanted.error());
    // A sink that returns false declines the body. take_piece then aborts the transfer without
    // recording an error.
    transfer.unwanted = !*wanted;
    return {};
}

Result<void> take_piece(Transfer& transfer, std::span<const std::uint8_t> piece) {
    if (!transfer.begun) {
        if (auto begun = begin_body(transfer); !begun) return begun;
    }
    // This empty error only aborts the transfer. take_body does not store it because unwanted is
    // set, and http_get still returns the status.
    if (transfer.unwanted) return std::unexpected(Error{});
    // libcurl refuses an announced length over the size limit before any of
    // the body comes. What it cannot tell is a body that brings more than it
    // announced, or more than the limit without announcing a length.
    transfer.received += piece.size();
    // For example, with 100 bytes announced and pieces of 60 and then 50 bytes, received reaches
    // 110 and the second piece is refused.
    if (transfer.announced && transfer.received > *transfer.announced) {
        return std::unexpected(network_error("the body is longer than its announced length"));
    }
    if (const auto limit = transfer.options->max_body_size; limit && transfer.received > *limit) {
        return std::unexpected(
            network_error("the body is longer than the " + std::to_string(*limit) + " bytes allowed"));
    }
    return transfer.sink->write(piece);
}

// Runs inside libcurl: nothing may be thrown through it. Returning less than
// was offered aborts the transfer.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        auto taken = take_piece(*transfer, {reinterpret_cast<const std::uint8_t*>(data), length});
        if (!taken) {
            // A declined body leaves failure empty, so http_get does not treat the abort as a
            // failure.
            if (!transfer->unwanted) transfer->failure = std::move(taken.error());
            return 0;
        }
    } catch (...) {
        transfer->failure = network_error("the body could not be taken");
        return 0;
    }
    return length;
}

// Connected, with TLS set up: connecting and the handshake are bounded by
// the connect timeout.
bool is_connected(CURL* handle) {
    curl_off_t connected_after = 0;
    // The time to a finished TLS handshake stays zero until the handshake is done, so a positive
    // value means the connection got that far.
    return curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &connected_after) == CURLE_OK && connected_after > 0;
}

// The one rate that libcurl watches a transfer for: the minimum rate, or a
// byte a second for the stall limit.
struct LowSpeed {
    long bytes_per_second = 1;
    long seconds = 0;
    bool is_minimum_rate = false;
};

LowSpeed low_speed_of(const TransferLimits& limits) {
    const auto& rate = limits.minimum_rate;
    // Without a usable minimum rate, a stall means less than one byte a second for stall_limit
    // seconds.
    if (!rate || rate->bytes_per_second == 0 || rate->window <= std::chrono::seconds(0)) {
        return {
            .bytes_per_second = 1, .seconds = static_cast<long>(limits.stall_limit.count()), .is_minimum_rate = false};
    }
    // Rates beyond the range of long are clamped to its maximum. The window is never longer than
    // the stall limit, so a 30 s window with a 10 s stall limit gives 10 s.
    const auto most = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    return {.bytes_per_second = static_cast<long>(std::min(rate->bytes_per_second, most)),
            .seconds = static_cast<long>(std::min(rate->window, limits.stall_limit).count()),
            .is_minimum_rate = true};
}

// The Content-Length of the last response, as it came.
std::optional<std::string> announced_length_text(CURL* handle) {
    curl_header* header = nullptr;
    // Index 0 with request -1 selects the first Content-Length header of the last response.
    if (curl_easy_header(handle, "Content-Length", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) {
        return std::nullopt;
    }
    return std::string(header->value);
}

// The limit at which libcurl ended the transfer after it had taken that long,
// said as this client says it; nothing when it ended for another reason. The
// time limit in all comes first: libcurl may find the transfer too slow in
// the same moment.
std::optional<Error> passed_limit(CURL* handle, CURLcode code, const ClientOptions& options,
                                  std::chrono::steady_clock::duration taken) {
    // libcurl refused the body because of its announced length. The message includes that length
    // when the header can be read.
    if (code == CURLE_FILESIZE_EXCEEDED && options.max_body_size) {
        const auto announced = announced_length_text(handle);
        const std::string allowed = std::to_string(*options.max_body_size);
        if (!announced) return network_error("the announced body is longer than the " + allowed + " allowed");
        return network_error("the announced body of " + *announced + " bytes is longer than the " + allowed +
                             " allowed");
    }
    if (code != CURLE_OPERATION_TIMEDOUT) return std::nullopt;
    const auto& limits = options.limits;
    // libcurl's timers count whole milliseconds and round up: it may end the
    // transfer a little before the limit as this client's clock has it.
    constexpr auto timer_grain = std::chrono::milliseconds(5);
    // For example, with a 10 s limit, libcurl stopping at 9.997 s by this clock still counts as
    // the total limit, because 9.997 + 0.005 >= 10.
    if (limits.total_limit && taken + timer_grain >= *limits.total_limit) {
        return network_error("the transfer took longer than " + std::to_string(limits.total_limit->count()) + " s");
    }
    // A timeout before the handshake finished was the connect timeout. Returning nothing lets
    // http_get report libcurl's own message.
    if (!is_connected(handle)) return std::nullopt;  // connecting took too long
    const LowSpeed low_speed = low_speed_of(limits);
    if (!low_speed.is_minimum_rate) return too_slow("no data for " + std::to_string(low_speed.seconds) + " s");
    return too_slow("fewer than " + std::to_string(low_speed.bytes_per_second) + " bytes a second over " +
                    std::to_string(low_speed.seconds) + " s");
}

#ifdef _WIN32
// Called once a connection is up and before each request on it: the server
// must be one that the system trusts under the name of the address asked for.
int check_server(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    try {
        curl_tlssessioninfo* session = nullptr;
        char* address = nullptr;
        // The check needs a Schannel session and the effective URL. If either is missing, the
        // request is aborted with an error.
        if (curl_easy_getinfo(transfer->handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
            session->backend != CURLSSLBACKEND_SCHANNEL ||
            curl_easy_getinfo(transfer->handle, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || !address) {
            transfer->failure = network_error("the server's certificate could not be checked");
            return CURL_PREREQFUNC_ABORT;
        }
        // The certificate is checked against the host of the effective URL, which after a redirect
        // is the address redirected to.
        auto trusted = verify_server_certificate(session->internals, host_of(address));
        if (trusted) return CURL_PREREQFUNC_OK;
        transfer->failure = std::move(trusted.error());
    } catch (...) {
        transfer->failure = network_error("the server's certificate could not be checked");
    }
    // Both a rejected certificate and a thrown exception end here and abort the request.
    return CURL_PREREQFUNC_ABORT;
}
#endif

Result<HeaderList> header_list(const std::vector<Header>& headers) {
    HeaderList list;
    for (const auto& header : headers) {
        const std::string line = header.name + ": " + header.value;
        // A line break in a name or value would split the header line, so such headers are refused
        // before any request is sent.
        if (line.find_first_of("\r\n") != std::string::npos) {
            return std::unexpected(network_error("header " + header.name + " holds a line break"));
        }
        // On success, ownership passes to the returned head of the list. On failure, list still
        // owns the old list and frees it.
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) return std::unexpected(network_error("out of memory for the request headers"));
        static_cast<void>(list.release());
        list.reset(longer);
    }
    return list;
}

CURLcode configure(CURL* handle, const std::string& url, curl_slist* headers, const ClientOptions& options,
                   const std::string& ca_file, Transfer& transfer, char* error_buffer) {
    CURLcode code = CURLE_OK;
    // After the first option that fails, all later calls are skipped, and that first error code is
    // returned.
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    const auto proxy = system_proxy_for(url);
    // When the system names a proxy for this URL, the proxy is used.
    if (proxy) set(CURLOPT_PROXY, proxy->c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // ca_file holds the UTF-8 form of trusted_ca_file, which http_get builds.
    if (options.trusted_ca_file) set(CURLOPT_CAINFO, ca_file.c_str());
#ifdef _WIN32
    set(CURLOPT_PREREQFUNCTION, check_server);
    set(CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
#endif
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    // libcurl watches a single low-speed rule: the minimum rate when one is set, and the stall
    // limit otherwise.
    const LowSpeed low_speed = low_speed_of(options.limits);
    set(CURLOPT_LOW_SPEED_LIMIT, low_speed.bytes_per_second);
    set(CURLOPT_LOW_SPEED_TIME, low_speed.seconds);
    if (const auto& total = options.limits.total_limit) {
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(*total).count()));
    }
    if (const auto& most = options.max_body_size) {
        // The size cap is clamped to the range of curl_off_t.
        const auto largest = static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max());
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(*most, largest)));
    }
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_WRITEFUNCTION, take_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    return code;
}

std::string describe(CURLcode code, const char* error_buffer) {
    std::string text = curl_easy_strerror(code);
    // libcurl's detailed message from the error buffer is added when it wrote one.
    if (error_buffer[0] != '\0') text += ": " + std::string(error_buffer);
    return text;
}

// Keeps the body of a 2xx answer.
class MemorySink final : public BodySink {
public:
    // Non-2xx bodies are declined, so only the body of a successful answer is kept.
    Result<bool> begin(long status, std::optional<std::uint64_t>) override { return status >= 200 && status < 300; }
    Result<void> write(std::span<const std::uint8_t> piece) override {
        body.insert(body.end(), piece.begin(), piece.end());
        return {};
    }
    std::vector<std::uint8_t> body;
};

}  // namespace

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equal_ignoring_ascii_case(header.name, name)) return true;
    }
    return false;
}

Result<long> http_get(const std::string& url, const std::vector<Header>& headers, const ClientOptions& options,
                      BodySink& sink) {
    if (!curl_ready()) return std::unexpected(network_error("the HTTP client could not be initialised"));
    EasyHandle handle(curl_easy_init());
    if (!handle) return std::unexpected(network_error("the HTTP client could not be created"));
    auto list = header_list(headers);
    if (!list) return std::unexpected(list.error());

    // take_body and check_server reach this Transfer through raw pointers, so it must stay in
    // place until curl_easy_perform returns.
    Transfer transfer{.handle = handle.get(),
                      .sink = &sink,
                      .options = &options,
                      .begun = false,
                      .unwanted = false,
                      .announced = std::nullopt,
                      .received = 0,
                      .failure = std::nullopt};
    const std::string ca_file = options.trusted_ca_file ? path_to_utf8(*options.trusted_ca_file) : std::string();
    // The buffer is zeroed so describe sees an empty message when libcurl wrote none.
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (const CURLcode code = configure(handle.get(), url, list->get(), options, ca_file, transfer, error_buffer);
        code != CURLE_OK) {
        return std::unexpected(network_error("the request could not be built: " + describe(code, error_buffer)));
    }
    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(handle.get());
    const auto taken = std::chrono::steady_clock::now() - started;
    // An error recorded by a callback takes priority over libcurl's code, which would only say
    // that the write was aborted.
    if (transfer.failure) return std::unexpected(*transfer.failure);
    // A declined body also ends with an error code from the aborted write, and that is not treated
    // as a failure.
    if (code != CURLE_OK && !transfer.unwanted) {
        if (auto limit = passed_limit(handle.get(), code, options, taken)) return std::unexpected(std::move(*limit));
        return std::unexpected(network_error("request to " + url + " failed: " + describe(code, error_buffer)));
    }
    // This covers a response that ended with no body at all, such as a 204.
    if (!transfer.begun) {
        // A response without a body: the sink still learns the status.
        if (auto begun = begin_body(transfer); !begun) return std::unexpected(begun.error());
    }
    long status = 0;
    // The status is read from the handle again, so it is the same whether or not a body came.
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

Result<Response> http_get(const std::string& url, const std::vector<Header>& headers, const ClientOptions& options) {
    MemorySink sink;
    auto status = http_get(url, headers, options, sink);
    if (!status) return std::unexpected(status.error());
    // A non-2xx answer returns its status with an empty body, because the sink declined the body.
    return Response{*status, std::move(sink.body)};
}

}  // namespace tavro::runtime::updater
