// Placeholder: replaced by the full parser.
#include "tavro/runtime/semver.hpp"
namespace tavro::runtime::semver {
std::expected<Version, ParseError> Version::parse(std::string_view) { return std::unexpected(ParseError{"unimplemented"}); }
std::string Version::to_string() const { return {}; }
std::strong_ordering operator<=>(const Version&, const Version&) { return std::strong_ordering::equal; }
}  // namespace tavro::runtime::semver
