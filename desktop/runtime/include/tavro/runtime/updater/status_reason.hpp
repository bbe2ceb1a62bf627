#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::runtime::updater {

// The registered reason phrase of an HTTP status code ("Not Found" for 404),
// or none for a code that has no registered phrase.
std::optional<std::string_view> reason_phrase(long status);

// "404 Not Found"; "<unknown status code>" stands in for a missing phrase.
std::string status_text(long status);

}  // namespace tavro::runtime::updater
