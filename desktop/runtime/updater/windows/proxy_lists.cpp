#include <vector>

#include "tavro/runtime/text.hpp"
#include "tavro/runtime/wildcard.hpp"
#include "tavro/runtime/win32/proxy_lists.hpp"

namespace tavro::runtime::updater {
namespace {

std::vector<std::string_view> entries(std::string_view list) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start < list.size()) {
        // Runs of separators give no empty entries: "a;; b" gives {"a", "b"}.
        const std::size_t end = std::min(list.find_first_of("; \t\r\n", start), list.size());
        if (end > start) found.push_back(list.substr(start, end - start));
        // At the end of the list, end equals the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return found;
}

std::string with_scheme(std::string_view proxy) {
    if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
    return "http://" + std::string(proxy);
}

}  // namespace

std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
    std::optional<std::string> for_every_scheme;
    for (const auto entry : entries(list)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // The first entry that applies to every scheme wins, and later ones are ignored.
            if (!for_every_scheme) for_every_scheme = with_scheme(entry);
            continue;
        }
        const auto value = entry.substr(equals + 1);
        if (!value.empty() && equal_ignoring_ascii_case(entry.substr(0, equals), scheme)) return with_scheme(value);
    }
    return for_every_scheme;
}

bool bypasses_proxy(std::string_view bypass_list, std::string_view host) {
    // An empty host never bypasses the proxy.
    if (host.empty()) return false;
    for (const auto entry : entries(bypass_list)) {
        if (equal_ignoring_ascii_case(entry, "<local>")) {
            // A host containing ':', such as an IPv6 literal, is not treated as local.
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
            continue;
        }
        // An entry may carry a scheme ("https://*.example"); the host decides.
        std::string_view pattern = entry;
        if (const std::size_t scheme_end = pattern.find("://"); scheme_end != std::string_view::npos)
            pattern.remove_prefix(scheme_end + 3);
        if (star_matches(ascii_lower(pattern), ascii_lower(host))) return true;
    }
    return false;
}

}  // namespace tavro::runtime::updater
