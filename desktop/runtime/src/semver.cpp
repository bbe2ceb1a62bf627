/*
 * Parses, prints and orders semantic versions. Version::parse splits the text at the first '+' and
 * then at the first '-' before it into core, pre-release and build parts. It reads the core as
 * three dot-separated numbers and splits the other two parts into Identifiers, each keeping its
 * text, whether it is all digits, and a saturated value. operator<=> compares the core numbers,
 * then the pre-release lists, then the build lists, pair by pair through compare_identifiers.
 * to_string rebuilds from the kept texts, so a parsed version prints as it was written.
 */
#include "tavro/runtime/semver.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tavro::runtime::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
    // Checks run in this order: empty, non-digit, leading zero ("01" is refused, "0" is not), then
    // overflow, so "18446744073709551616" is reported as too large.
    if (text.empty()) return std::unexpected(Error{ErrorCode::parse, "empty " + std::string(what) + " version number"});
    if (!all_digits(text)) {
        return std::unexpected(
            Error{ErrorCode::parse, "invalid " + std::string(what) + " version number " + quoted(text)});
    }
    if (text.size() > 1 && text.front() == '0') {
        return std::unexpected(
            Error{ErrorCode::parse, "leading zero in " + std::string(what) + " version number " + quoted(text)});
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::unexpected(
            Error{ErrorCode::parse, std::string(what) + " version number " + quoted(text) + " is too large"});
    }
    return value;
}

// Digit strings above the uint64 range become its maximum. Ordering compares the texts through
// compare_digits, so the saturation never changes an order.
std::uint64_t saturated_value(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    return value;
}

// Splits a dot-separated part into identifiers; pre-release numbers may not
// have leading zeros, build-metadata numbers may.
Result<std::vector<Identifier>> parse_identifiers(std::string_view part, bool pre_release) {
    const std::string_view what = pre_release ? "pre-release" : "build metadata";
    std::vector<Identifier> identifiers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = part.find('.', start);
        // Empty pieces are refused, so "1.0.0-", "1.0.0-a..b" and "1.0.0+" all fail here.
        const std::string_view text = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
        if (text.empty()) return std::unexpected(Error{ErrorCode::parse, "empty " + std::string(what) + " identifier"});
        if (!std::ranges::all_of(text, is_identifier_char)) {
            return std::unexpected(
                Error{ErrorCode::parse, "invalid character in " + std::string(what) + " identifier " + quoted(text)});
        }
        const bool numeric = all_digits(text);
        // "01" is refused in a pre-release but accepted in build metadata; "0" is accepted in
        // both.
        if (numeric && pre_release && text.size() > 1 && text.front() == '0') {
            return std::unexpected(Error{ErrorCode::parse, "leading zero in pre-release identifier " + quoted(text)});
        }
        identifiers.push_back(Identifier{std::string(text), numeric, numeric ? saturated_value(text) : 0});
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return identifiers;
}

std::string_view strip_leading_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    // An all-zero string strips to empty, so "000" and "0" have the same value.
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
    const auto value_a = strip_leading_zeros(a);
    const auto value_b = strip_leading_zeros(b);
    // The longer stripped string is larger, equal lengths compare digit by digit, and so "9" is
    // below "10". A tie in value goes to the longer original, so "007" ranks above "7" and the
    // order stays strong; that case arises only in build metadata.
    if (auto c = value_a.size() <=> value_b.size(); c != 0) return c;
    if (auto c = value_a.compare(value_b) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
}

// Identifier by identifier; when one list is a prefix of the other, the longer ranks higher.
std::strong_ordering compare_lists(const std::vector<Identifier>& a, const std::vector<Identifier>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifiers(a[i], b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

std::string join(const std::vector<Identifier>& identifiers) {
    std::string text;
    for (const auto& identifier : identifiers) {
        if (!text.empty()) text += '.';
        text += identifier.text;
    }
    return text;
}

}  // namespace

std::strong_ordering compare_identifiers(const Identifier& a, const Identifier& b) {
    if (a.numeric && b.numeric) return compare_digits(a.text, b.text);
    // Numeric identifiers rank below alphanumeric ones, so "1" comes before "alpha".
    if (a.numeric != b.numeric) return a.numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // A byte comparison, so "Beta" comes before "alpha" because upper-case letters have lower
    // codes.
    return a.text.compare(b.text) <=> 0;
}

Result<Version> Version::parse(std::string_view text) {
    if (text.empty()) return std::unexpected(Error{ErrorCode::parse, "empty string, expected a semantic version"});
    // '+' is found first, so a '-' inside build metadata starts no pre-release: "1.0.0+b-5" has
    // none.
    const std::size_t plus = text.find('+');
    const std::string_view before_build = text.substr(0, plus);
    const std::size_t dash = before_build.find('-');
    const std::string_view core = before_build.substr(0, dash);

    Version version;
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    const std::string_view names[] = {"major", "minor", "patch"};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = core.find('.', start);
        // The error names the number that was expected next, so "1" reports the end of input while
        // parsing the minor version number.
        if (i < 2 && dot == std::string_view::npos) {
            return std::unexpected(Error{ErrorCode::parse, "unexpected end of input while parsing " +
                                                               std::string(names[i + 1]) + " version number in " +
                                                               quoted(text)});
        }
        const std::size_t end = i < 2 ? dot : core.size();
        auto number = parse_number(core.substr(start, end - start), names[i]);
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
        start = end + 1;
    }
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(before_build.substr(dash + 1), true);
        if (!pre) return std::unexpected(pre.error());
        version.pre = std::move(*pre);
    }
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) return std::unexpected(build.error());
        version.build = std::move(*build);
    }
    return version;
}

std::string Version::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) text += "-" + join(pre);
    if (!build.empty()) text += "+" + join(build);
    return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
    // Build metadata: none ranks below any.
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    // The build lists break any remaining tie, so 1.0.0 is below 1.0.0+b, and versions that differ
    // only in build metadata are not equal.
    return compare_lists(a.build, b.build);
}

}  // namespace tavro::runtime::semver
