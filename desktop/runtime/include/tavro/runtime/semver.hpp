#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::semver {

// One dot-separated identifier of a pre-release or build-metadata part.
struct Identifier {
    std::string text;
    bool numeric = false;  // only ASCII digits
    // Its value when numeric; saturates at the largest 64-bit value. Ordering
    // uses the digits themselves, so identifiers of any length compare right.
    std::uint64_t number = 0;

    friend bool operator==(const Identifier&, const Identifier&) = default;
};

// Precedence of two identifiers: numeric ones by value and below alphanumeric
// ones, alphanumeric ones by ASCII. Numeric ones of equal value but different
// leading zeros (build metadata only) order by their text, shorter first.
std::strong_ordering compare_identifiers(const Identifier& a, const Identifier& b);

// A version under Semantic Versioning 2.0.0.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<Identifier> pre;
    std::vector<Identifier> build;

    static Result<Version> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;

    // Precedence: major, minor, patch; then pre-release (none ranks above any);
    // when those are equal, build metadata decides (none ranks below any).
    friend std::strong_ordering operator<=>(const Version&, const Version&);
    friend bool operator==(const Version&, const Version&) = default;
};

}  // namespace tavro::runtime::semver
