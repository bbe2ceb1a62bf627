#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

// An absolute address, parsed by libcurl's URL API and printed again.
struct ParsedUrl {
    std::string text;
    std::string scheme;  // lower case
    std::string host;    // an IPv6 address without its brackets; empty when there is none
};

Result<ParsedUrl> parse_url(std::string_view text);

// The host of an absolute address ("https://user@host:443/path" gives "host",
// "https://[::1]/" gives "::1"); empty when there is none.
std::string host_of(std::string_view url);

// The values that an endpoint address may ask for.
struct PlaceholderValues {
    std::string current_version;
    std::string target;  // operating-system name
    std::string arch;
    std::string bundle_type;  // installer kind name
};

// The version as it goes into an address: control characters and "+" percent-encoded.
std::string encode_version_for_url(std::string_view version);

// Fills the placeholders of an endpoint address, first in their
// percent-encoded form ("%7B%7Btarget%7D%7D"), then in their literal form.
std::string fill_placeholders(std::string_view address, const PlaceholderValues& values);

}  // namespace tavro::runtime::updater
