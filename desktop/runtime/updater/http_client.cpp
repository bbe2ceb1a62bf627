#include "tavro/runtime/updater/http_client.hpp"

#include <memory>

#include <curl/curl.h>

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
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

Error network_error(std::string message) { return Error{"Network", std::move(message)}; }

struct Transfer {
    CURL* handle = nullptr;
    const OnBodyChunk* on_chunk = nullptr;
    std::vector<std::uint8_t> body;
};

std::optional<std::uint64_t> announced_length(CURL* handle) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

// Runs inside libcurl: nothing may be thrown through it. Returning less than
// was offered aborts the transfer.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        transfer->body.insert(transfer->body.end(), data, data + length);
        if (transfer->on_chunk && *transfer->on_chunk)
            (*transfer->on_chunk)(length, announced_length(transfer->handle));
    } catch (...) {
        return 0;
    }
    return length;
}

std::expected<HeaderList, Error> header_list(const std::vector<Header>& headers) {
    HeaderList list;
    for (const auto& header : headers) {
        const std::string line = header.name + ": " + header.value;
        if (line.find_first_of("\r\n") != std::string::npos) {
            return std::unexpected(network_error("header " + header.name + " holds a line break"));
        }
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) return std::unexpected(network_error("out of memory for the request headers"));
        static_cast<void>(list.release());
        list.reset(longer);
    }
    return list;
}

CURLcode configure(CURL* handle, const std::string& url, curl_slist* headers, const ClientOptions& options,
                   Transfer& transfer, char* error_buffer) {
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.trusted_ca_file) set(CURLOPT_CAINFO, options.trusted_ca_file->c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    // No total limit: only a transfer that stalls below one byte a second for
    // the whole stall limit is aborted.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_WRITEFUNCTION, take_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    return code;
}

std::string describe(CURLcode code, const char* error_buffer) {
    std::string text = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') text += ": " + std::string(error_buffer);
    return text;
}

}  // namespace

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equal_without_case(header.name, name)) return true;
    }
    return false;
}

std::expected<Response, Error> http_get(const std::string& url, const std::vector<Header>& headers,
                                        const ClientOptions& options, const OnBodyChunk& on_chunk) {
    if (!curl_ready()) return std::unexpected(network_error("the HTTP client could not be initialised"));
    EasyHandle handle(curl_easy_init());
    if (!handle) return std::unexpected(network_error("the HTTP client could not be created"));
    auto list = header_list(headers);
    if (!list) return std::unexpected(list.error());

    Transfer transfer{handle.get(), &on_chunk, {}};
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (const CURLcode code = configure(handle.get(), url, list->get(), options, transfer, error_buffer);
        code != CURLE_OK) {
        return std::unexpected(network_error("the request could not be built: " + describe(code, error_buffer)));
    }
    if (const CURLcode code = curl_easy_perform(handle.get()); code != CURLE_OK) {
        return std::unexpected(network_error("request to " + url + " failed: " + describe(code, error_buffer)));
    }
    Response response;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace tavro::runtime::updater
