/*
 * Decides whether a URL falls in an access scope made of JSON allow and deny lists, each entry an
 * object whose "url" string is a wildcard pattern checked with star_matches.
 */
#include "tavro/runtime/access/url_scope.hpp"

#include <algorithm>

#include "tavro/runtime/wildcard.hpp"

namespace tavro::runtime::access {
namespace {

bool value_matches(const nlohmann::json& value, std::string_view url) {
    // An entry that is not an object, or lacks a string "url", never matches instead of failing.
    if (!value.is_object()) return false;
    const auto pattern = value.find("url");
    if (pattern == value.end() || !pattern->is_string()) return false;
    return star_matches(pattern->get_ref<const std::string&>(), url);
}

bool any_matches(std::span<const nlohmann::json> values, std::string_view url) {
    return std::ranges::any_of(values, [&](const nlohmann::json& value) { return value_matches(value, url); });
}

}  // namespace

bool url_scope_admits(std::span<const nlohmann::json> allow, std::span<const nlohmann::json> deny, std::string_view url,
                      bool names_program) {
    // A URL that names the program is refused before either list is read; a deny match outweighs
    // any allow match, and an empty allow list admits nothing.
    if (names_program) return false;
    if (any_matches(deny, url)) return false;
    return any_matches(allow, url);
}

}  // namespace tavro::runtime::access
