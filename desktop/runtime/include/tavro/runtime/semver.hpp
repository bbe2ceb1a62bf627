#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::runtime::semver {

// One dot-separated identifier of a pre-release or build-metadata part.
struct Identifier {
    std::string text;
    bool numeric = false;  // only ASCII digits
    std::uint64_t number = 0;  // its value when numeric (pre-release numbers have no leading zero)

    friend bool operator==(const Identifier&, const Identifier&) = default;
};

struct ParseError {
    std::string message;
};

// A version under Semantic Versioning 2.0.0.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<Identifier> pre;
    std::vector<Identifier> build;

    static std::expected<Version, ParseError> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;

    // Precedence: major, minor, patch; then pre-release (none ranks above any);
    // when those are equal, build metadata decides (none ranks below any).
    friend std::strong_ordering operator<=>(const Version&, const Version&);
    friend bool operator==(const Version&, const Version&) = default;
};

}  // namespace tavro::runtime::semver
