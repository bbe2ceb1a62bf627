/*
 * Checks that a text is an RFC 3339 date-time without converting it. Small readers share one
 * cursor, `at`, and each advances it only as far as it has read. is_rfc3339_date_time chains the
 * date, a 'T', the time and the offset, then requires that the whole text was used. The checks
 * cover calendar days with leap years, seconds up to 60, a fraction of any length, and a "Z" or
 * ±hh:mm offset.
 */
#include <cstddef>
#include <string_view>

#include "tavro/runtime/updater/manifest.hpp"

namespace tavro::runtime::updater {
namespace {

// Reads exactly `width` digits at `at`, advancing past them.
bool read_digits(std::string_view text, std::size_t& at, std::size_t width, int& value) {
    // Too few characters left fails before any digit is read.
    if (at + width > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        // At most four digits are read, so the value stays within 9999.
        value = value * 10 + (c - '0');
    }
    at += width;
    return true;
}

bool read_char(std::string_view text, std::size_t& at, std::string_view allowed) {
    if (at >= text.size() || allowed.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
}

// For example, 2000 is a leap year but 1900 is not.
bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already lie in 1 to 12; the checks at the return of read_date ensure this
    // before the call.
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

bool read_date(std::string_view text, std::size_t& at) {
    int year = 0, month = 0, day = 0;
    if (!read_digits(text, at, 4, year) || !read_char(text, at, "-") || !read_digits(text, at, 2, month) ||
        !read_char(text, at, "-") || !read_digits(text, at, 2, day)) {
        return false;
    }
    // For example, "2023-02-29" fails because February 2023 has 28 days.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

bool read_time(std::string_view text, std::size_t& at) {
    int hour = 0, minute = 0, second = 0;
    if (!read_digits(text, at, 2, hour) || !read_char(text, at, ":") || !read_digits(text, at, 2, minute) ||
        !read_char(text, at, ":") || !read_digits(text, at, 2, second)) {
        return false;
    }
    // 60 is a leap second.
    if (hour > 23 || minute > 59 || second > 60) return false;
    // A '.' must be followed by at least one digit: "12:00:00." fails.
    if (read_char(text, at, ".")) {
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return false;
    }
    return true;
}

bool read_offset(std::string_view text, std::size_t& at) {
    // A lower-case 'z' is accepted like 'Z', and 'T' may be lower case too.
    if (read_char(text, at, "Zz")) return true;
    int hour = 0, minute = 0;
    return read_char(text, at, "+-") && read_digits(text, at, 2, hour) && read_char(text, at, ":") &&
           read_digits(text, at, 2, minute) && hour <= 23 && minute <= 59;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
    std::size_t at = 0;
    // Trailing text is rejected, so "2024-01-01T00:00:00Z " fails.
    return read_date(text, at) && read_char(text, at, "Tt") && read_time(text, at) && read_offset(text, at) &&
           at == text.size();
}

}  // namespace tavro::runtime::updater
