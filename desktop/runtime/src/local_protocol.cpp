/*
 * Turns local-protocol request paths into embedded asset keys and MIME types. local_key normalises
 * a path, and local_key_candidates widens it into the keys tried in order. resolve_local_file
 * returns the first key the Assets lookup finds, typed by its extension.
 */
#include "tavro/runtime/local_protocol.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime {
namespace {

constexpr std::string_view start_page = "/index.html";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded; a "%" that starts no escape stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%': "%41" becomes "A", while a trailing "%2"
        // or a "%zz" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Any byte can come out, "%2F" as '/' and "%00" as a NUL, and none is refused.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

struct MimeType {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array mime_types{
    MimeType{"html", "text/html"},       MimeType{"htm", "text/html"},
    MimeType{"js", "text/javascript"},   MimeType{"mjs", "text/javascript"},
    MimeType{"css", "text/css"},         MimeType{"json", "application/json"},
    MimeType{"map", "application/json"}, MimeType{"txt", "text/plain"},
    MimeType{"xml", "application/xml"},  MimeType{"wasm", "application/wasm"},
    MimeType{"png", "image/png"},        MimeType{"jpg", "image/jpeg"},
    MimeType{"jpeg", "image/jpeg"},      MimeType{"gif", "image/gif"},
    MimeType{"webp", "image/webp"},      MimeType{"avif", "image/avif"},
    MimeType{"svg", "image/svg+xml"},    MimeType{"ico", "image/vnd.microsoft.icon"},
    MimeType{"woff", "font/woff"},       MimeType{"woff2", "font/woff2"},
    MimeType{"ttf", "font/ttf"},         MimeType{"otf", "font/otf"},
    MimeType{"mp3", "audio/mpeg"},       MimeType{"mp4", "video/mp4"},
    MimeType{"webm", "video/webm"},      MimeType{"pdf", "application/pdf"},
};

}  // namespace

std::string local_key(std::string_view path) {
    // One trailing slash is dropped: "docs/" becomes "/docs", and both "" and "/" become
    // "/index.html".
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.empty()) decoded = "index.html";
    if (!decoded.starts_with('/')) decoded.insert(decoded.begin(), '/');
    return decoded;
}

std::vector<std::string> local_key_candidates(std::string_view path) {
    std::string key = local_key(path);
    std::vector<std::string> candidates;
    candidates.reserve(4);
    // For "/about" the order is "/about", "/about.html", "/about/index.html" and then
    // "/index.html", so every unknown path falls back to the start page.
    candidates.push_back(key + ".html");
    candidates.push_back(key + "/index.html");
    candidates.insert(candidates.begin(), std::move(key));
    candidates.emplace_back(start_page);
    return candidates;
}

std::string_view mime_type_of(std::string_view key) {
    // With no slash, npos + 1 wraps to 0 and the whole key is the file name. Extensions match
    // ignoring ASCII case, so "LOGO.PNG" is image/png, while "a.tar.gz" looks up only "gz" and
    // gets application/octet-stream.
    const auto name = key.substr(key.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const auto extension = name.substr(dot + 1);
    for (const auto& [known, type] : mime_types) {
        if (equal_ignoring_ascii_case(extension, known)) return type;
    }
    return "application/octet-stream";
}

std::optional<LocalFile> resolve_local_file(const Assets& assets, std::string_view path) {
    for (auto& key : local_key_candidates(path)) {
        if (auto bytes = assets.lookup(key)) {
            const auto type = mime_type_of(key);
            return LocalFile{.key = std::move(key), .bytes = std::move(*bytes), .mime_type = std::string(type)};
        }
    }
    return std::nullopt;
}

}  // namespace tavro::runtime
