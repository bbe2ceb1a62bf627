#pragma once

// Address patterns of the command grants, matched under the rules of the URL
// Pattern standard for the syntax the grants use: a protocol, a host that may
// begin with a "*." wildcard, an optional port, and a path, query and fragment
// in which '*' stands for any run of characters.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/runtime/error.hpp"
#include "tavro/runtime/wildcard.hpp"

namespace tavro::runtime::access {

// The components of an absolute address.
struct UrlParts {
    std::string protocol;  // lower case, without the colon
    std::string username;
    std::string password;
    std::string hostname;  // lower case; empty for an address without authority
    std::string port;      // empty for the protocol's default port
    std::string pathname;
    std::string search;  // without '?'
    std::string hash;    // without '#'
};

// Splits an address as a web engine serializes it. Nothing when it is not an
// absolute address with a valid authority.
[[nodiscard]] std::optional<UrlParts> split_url(std::string_view url);

// The default port of a special protocol, or nothing.
[[nodiscard]] std::optional<unsigned> default_port(std::string_view protocol);

class UrlPattern {
public:
    // Compiles "<protocol>://<host>[:<port>][<path>][?<query>][#<fragment>]".
    // A query or fragment left out or empty becomes '*', and so does a path
    // left out, empty or given as "/". A port left out matches the protocol's
    // default port only. Credentials in the address are not looked at.
    static Result<UrlPattern> compile(std::string_view source);

    [[nodiscard]] bool matches(const UrlParts& url) const;
    [[nodiscard]] bool matches(std::string_view url) const;
    [[nodiscard]] const std::string& source() const { return source_; }

private:
    UrlPattern(std::string source, Wildcard protocol, Wildcard hostname, std::string port, Wildcard pathname,
               Wildcard search, Wildcard hash)
        : source_(std::move(source)),
          protocol_(std::move(protocol)),
          hostname_(std::move(hostname)),
          port_(std::move(port)),
          pathname_(std::move(pathname)),
          search_(std::move(search)),
          hash_(std::move(hash)) {}

    std::string source_;
    Wildcard protocol_;
    Wildcard hostname_;
    std::string port_;  // "*", a number, or empty for the default port
    Wildcard pathname_;
    Wildcard search_;
    Wildcard hash_;
};

}  // namespace tavro::runtime::access
