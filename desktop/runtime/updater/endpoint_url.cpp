/*
 * Parses update endpoint addresses with libcurl's URL API and fills in their {{name}}
 * placeholders. parse_url returns the normalised address, the scheme and the host, with brackets
 * removed from IPv6 hosts. fill_placeholders replaces both the percent-encoded and the literal
 * form of each placeholder, and escapes the current version before using it.
 */
#include "tavro/runtime/updater/endpoint_url.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <curl/curl.h>

namespace tavro::runtime::updater {
namespace {

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextCleanup {
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, TextCleanup>;

// Copies one part of the parsed URL and frees libcurl's string. It returns nothing when the part
// is absent or cannot be read.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
    CurlText owned(text);
    return std::string(owned.get());
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so text inside a replacement is never replaced
    // again and the loop always ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) return std::unexpected(Error{ErrorCode::url_parse, "out of memory"});
    const std::string owned(text);
    const CURLUcode code =
        curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    if (code != CURLUE_OK) {
        return std::unexpected(
            Error{ErrorCode::url_parse, "\"" + owned + "\" is no valid address: " + curl_url_strerror(code)});
    }
    auto printed = url_part(url.get(), CURLUPART_URL);
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!printed || !scheme)
        return std::unexpected(Error{ErrorCode::url_parse, "\"" + owned + "\" is no valid address"});
    std::string host = url_part(url.get(), CURLUPART_HOST).value_or(std::string());
    // For example, the host "[::1]" becomes "::1".
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    return ParsedUrl{std::move(*printed), std::move(*scheme), std::move(host)};
}

std::string host_of(std::string_view url) {
    auto parsed = parse_url(url);
    // An address that fails to parse gives an empty host.
    return parsed ? std::move(parsed->host) : std::string();
}

std::string encode_version_for_url(std::string_view version) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL and '+' are written as %XX. For example, "1.0.0+build" becomes
        // "1.0.0%2Bbuild".
        if (byte <= 0x1F || byte == 0x7F || c == '+') {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string fill_placeholders(std::string_view address, const PlaceholderValues& values) {
    const std::string version = encode_version_for_url(values.current_version);
    const std::array<std::pair<std::string_view, std::string_view>, 4> names{{
        {"current_version", version},
        {"target", values.target},
        {"arch", values.arch},
        {"bundle_type", values.bundle_type},
    }};
    std::string text(address);
    // Placeholders that were percent-encoded, such as %7B%7Btarget%7D%7D, are replaced first, and
    // then the raw {{target}} forms.
    for (const auto& [name, value] : names) replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
    for (const auto& [name, value] : names) replace_all(text, "{{" + std::string(name) + "}}", value);
    return text;
}

}  // namespace tavro::runtime::updater
