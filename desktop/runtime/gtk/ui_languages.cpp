#include "ui_languages.hpp"

#include <glib.h>

#include <algorithm>
#include <iterator>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::gtk {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// ISO 639 codes have two or three letters; BCP 47 allows up to eight.
bool is_language(std::string_view part) {
    return part.size() >= 2 && part.size() <= 8 && std::ranges::all_of(part, is_ascii_letter);
}

// ISO 3166 (two letters) or UN M.49 (three digits).
bool is_territory(std::string_view part) {
    return part.size() >= 2 && part.size() <= 3 && std::ranges::all_of(part, is_ascii_alnum);
}

// The part before the first of the given characters.
std::string_view before_any(std::string_view text, std::string_view stops) {
    return text.substr(0, std::min(text.find_first_of(stops), text.size()));
}

}  // namespace

std::optional<std::string> language_tag(std::string_view locale_name) {
    const auto base = before_any(locale_name, ".@");
    const auto language = before_any(base, "_");
    if (language == "C" || language == "POSIX" || !is_language(language)) return std::nullopt;

    std::string tag = ascii_lower(language);
    if (language.size() < base.size()) {
        const auto territory = base.substr(language.size() + 1);
        if (is_territory(territory)) {
            tag += '-';
            std::ranges::transform(territory, std::back_inserter(tag), ascii_upper);
        }
    }
    return tag;
}

std::vector<std::string> language_tags(std::span<const std::string_view> locale_names) {
    std::vector<std::string> tags;
    for (const auto name : locale_names) {
        auto tag = language_tag(name);
        if (tag && std::ranges::find(tags, *tag) == tags.end()) tags.push_back(std::move(*tag));
    }
    return tags;
}

// GLib reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG (the first one set) each
// time and lists every name most specific first, "C" last.
std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
    return language_tags(names);
}

}  // namespace tavro::runtime::gtk
