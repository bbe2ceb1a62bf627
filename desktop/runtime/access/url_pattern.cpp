/*
 * Splits browser-engine addresses into their parts: lowercase protocol, credentials, lowercase
 * host, canonical port, path, search and hash. It also compiles a restricted URL Pattern syntax
 * into one wildcard per component plus a port text. Matching checks every component. The port must
 * equal the pattern's canonical text unless that text is "*". Both sides canonicalize the port the
 * same way, so an explicit default port and an absent port compare equal.
 */
#include "tavro/runtime/access/url_pattern.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::access {
namespace {

constexpr std::array<std::pair<std::string_view, unsigned>, 5> default_ports = {{
    {"ftp", 21},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Special protocols are those with a default port, plus file. They require "//" after the colon,
// let a backslash end the authority, and get "/" when their path is empty.
bool is_special(std::string_view protocol) { return default_port(protocol) || protocol == "file"; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return false;
    return std::ranges::all_of(text,
                               [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// The port as the standard serializes it: empty for the default port.
std::optional<std::string> canonical_port(std::string_view protocol, std::string_view text) {
    if (text.empty()) return std::string();
    if (!std::ranges::all_of(text, is_digit)) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    if (default_port(protocol) == value) return std::string();
    return std::to_string(value);
}

// Splits "<path>?<search>#<hash>".
void split_tail(std::string_view rest, UrlParts& parts) {
    const auto hash_at = rest.find('#');
    if (hash_at != std::string_view::npos) {
        parts.hash = std::string(rest.substr(hash_at + 1));
        rest = rest.substr(0, hash_at);
    }
    const auto search_at = rest.find('?');
    if (search_at != std::string_view::npos) {
        parts.search = std::string(rest.substr(search_at + 1));
        rest = rest.substr(0, search_at);
    }
    parts.pathname = std::string(rest);
}

// Credentials end at the last '@'; the password starts after the first ':', so it may itself
// contain ':'. A bracketed host keeps its brackets. The port check reads parts.protocol, so the
// protocol must already be set. An empty host is accepted only for file.
bool split_authority(std::string_view authority, UrlParts& parts) {
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        const auto colon = userinfo.find(':');
        parts.username = std::string(userinfo.substr(0, colon));
        if (colon != std::string_view::npos) parts.password = std::string(userinfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::size_t host_end = 0;
    if (authority.starts_with('[')) {
        host_end = authority.find(']');
        if (host_end == std::string_view::npos) return false;
        ++host_end;
    } else {
        host_end = std::min(authority.find(':'), authority.size());
    }
    parts.hostname = ascii_lower(authority.substr(0, host_end));
    std::string_view port;
    if (host_end < authority.size()) {
        if (authority[host_end] != ':') return false;
        port = authority.substr(host_end + 1);
    }
    auto canonical = canonical_port(parts.protocol, port);
    if (!canonical) return false;
    parts.port = std::move(*canonical);
    return !parts.hostname.empty() || parts.protocol == "file";
}

Error pattern_error(std::string_view source, std::string_view what) {
    return Error{ErrorCode::url_pattern,
                 "invalid address pattern \"" + std::string(source) + "\": " + std::string(what)};
}

// Characters that the URL Pattern syntax gives a meaning this matcher does
// not have (named groups, regular expressions, groups, modifiers).
bool unsupported(char c) { return c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '+'; }

// One component: '*' any run, '\' before a character that stands for itself.
Result<Wildcard> component(std::string_view source, std::string_view text, bool lower_case) {
    std::string resolved;  // the component with its escapes resolved
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            if (++i >= text.size()) return std::unexpected(pattern_error(source, "it ends in an escape"));
            c = text[i];
            if (c == '*') return std::unexpected(pattern_error(source, "an escaped '*' is not supported"));
        } else if (unsupported(c)) {
            return std::unexpected(pattern_error(source, std::string("unsupported syntax '") + c + "'"));
        }
        resolved.push_back(lower_case ? ascii_lower(c) : c);
    }
    return Wildcard::compile_star(resolved);
}

bool valid_host_pattern(std::string_view host) {
    // Brackets are not among these characters, so a bracketed host cannot appear in a pattern.
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '*';
    });
}

}  // namespace

std::optional<unsigned> default_port(std::string_view protocol) {
    for (const auto& [name, port] : default_ports) {
        if (name == protocol) return port;
    }
    return std::nullopt;
}

std::optional<UrlParts> split_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
    UrlParts parts;
    parts.protocol = ascii_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    const bool special = is_special(parts.protocol);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // For non-special protocols a backslash stays part of the authority.
        const auto end = std::min(rest.find_first_of(special ? "/?#\\" : "/?#"), rest.size());
        if (!split_authority(rest.substr(0, end), parts)) return std::nullopt;
        rest.remove_prefix(end);
    } else if (special) {
        return std::nullopt;  // never how an engine writes such an address
    }
    split_tail(rest, parts);
    if (special && parts.pathname.empty()) parts.pathname = "/";
    return parts;
}

Result<UrlPattern> UrlPattern::compile(std::string_view source) {
    const auto separator = source.find("://");
    if (separator == std::string_view::npos) return std::unexpected(pattern_error(source, "it has no protocol"));
    const auto protocol_text = source.substr(0, separator);
    if (protocol_text != "*" && !is_scheme(protocol_text)) {
        return std::unexpected(pattern_error(source, "its protocol is not valid"));
    }
    std::string_view rest = source.substr(separator + 3);
    const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view host = rest.substr(0, authority_end);
    std::string_view port;
    const auto colon = host.find(':');
    const bool has_port = colon != std::string_view::npos;
    if (has_port) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.find('@') != std::string_view::npos) {
        return std::unexpected(pattern_error(source, "credentials are not supported"));
    }
    if (!valid_host_pattern(host)) return std::unexpected(pattern_error(source, "its host is not valid"));
    const std::string protocol = ascii_lower(protocol_text);
    std::string port_text;  // empty: the default port only
    if (has_port) {
        if (port == "*") {
            port_text = "*";
        } else {
            auto canonical = port.empty() ? std::nullopt : canonical_port(protocol, port);
            if (!canonical) return std::unexpected(pattern_error(source, "its port is not valid"));
            port_text = std::move(*canonical);
        }
    }

    UrlParts tail;
    split_tail(rest.substr(authority_end), tail);
    if (tail.pathname.empty() || tail.pathname == "/") tail.pathname = "*";
    if (tail.search.empty()) tail.search = "*";
    if (tail.hash.empty()) tail.hash = "*";

    auto protocol_w = component(source, protocol, true);
    auto host_w = component(source, host, true);
    auto path_w = component(source, tail.pathname, false);
    auto search_w = component(source, tail.search, false);
    auto hash_w = component(source, tail.hash, false);
    // All five components are compiled first, and the first error in component order is returned.
    for (const auto* part : {&protocol_w, &host_w, &path_w, &search_w, &hash_w}) {
        if (!*part) return std::unexpected(part->error());
    }
    return UrlPattern(std::string(source), std::move(*protocol_w), std::move(*host_w), std::move(port_text),
                      std::move(*path_w), std::move(*search_w), std::move(*hash_w));
}

bool UrlPattern::matches(const UrlParts& url) const {
    return protocol_.matches(url.protocol) && hostname_.matches(url.hostname) && (port_ == "*" || port_ == url.port) &&
           pathname_.matches(url.pathname) && search_.matches(url.search) && hash_.matches(url.hash);
}

bool UrlPattern::matches(std::string_view url) const {
    const auto parts = split_url(url);
    // An address that does not split never matches.
    return parts && matches(*parts);
}

}  // namespace tavro::runtime::access
