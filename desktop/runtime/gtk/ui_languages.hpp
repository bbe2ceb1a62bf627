#pragma once

// The user's preferred UI languages from the locale names GLib reports.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::runtime::gtk {

// A POSIX locale name, language[_territory][.codeset][@modifier], as a
// language tag: "de_DE.UTF-8" gives "de-DE", "hu" gives "hu". None for "C",
// "POSIX" and names that do not begin with a language.
std::optional<std::string> language_tag(std::string_view locale_name);

// The tags of the locale names in their order, each tag once.
std::vector<std::string> language_tags(std::span<const std::string_view> locale_names);

// The user's preferred UI languages: the tags of the locale names that GLib
// reports for the environment, most preferred first.
std::vector<std::string> preferred_ui_languages();

}  // namespace tavro::runtime::gtk
