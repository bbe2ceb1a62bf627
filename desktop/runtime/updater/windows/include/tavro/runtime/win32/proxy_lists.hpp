#pragma once

// The proxy lists of the Windows Internet settings.

#include <optional>
#include <string>
#include <string_view>

namespace tavro::runtime::updater {

// The proxy that a Windows proxy list ("host:port" for every scheme, or
// entries such as "http=host:port;https=host:port", separated by ';' or
// blanks) names for requests of the scheme; nothing when it names none.
std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme);

// True when a Windows bypass list (entries separated by ';' or blanks, '*' a
// wildcard, "<local>" every host name without a dot) says that the host is
// reached directly. Names compare without case.
bool bypasses_proxy(std::string_view bypass_list, std::string_view host);

}  // namespace tavro::runtime::updater
