/*
 * Converts UTF-16 text to UTF-8, moves filesystem paths to and from UTF-8, and compares text
 * ignoring ASCII case. UTF-16 text is walked by each_code_point, which joins surrogate pairs into
 * one code point and reports an unpaired surrogate as an empty value. utf16_to_utf8 writes each
 * empty value as U+FFFD, while is_valid_utf16 stops at the first one. Paths go through
 * std::u8string, so their bytes are read and written as UTF-8 in both directions.
 */
#include "tavro/runtime/text.hpp"

#include <algorithm>
#include <optional>

namespace tavro::runtime {
namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes one code point as one to four UTF-8 bytes, with the length chosen by its size. For
// example, U+00E9 is under 0x800, so it gives 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
void append_utf8(std::string& text, char32_t code_point) {
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Calls take with each code point of the text, and with nothing for each
// unpaired surrogate; stops when take answers false.
template <class Take>
void each_code_point(std::u16string_view units, Take take) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        bool going = true;
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra ++i then skips the low unit that was just used.
            going = take(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            going = take(std::nullopt);
        } else {
            going = take(char32_t(unit));
        }
        if (!going) return;
    }
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    // Each byte goes through the single-char overload of ascii_lower, and the string keeps its
    // length.
    std::ranges::transform(lowered, lowered.begin(), [](char c) { return ascii_lower(c); });
    return lowered;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // std::ranges::equal on sized ranges returns false when the lengths differ, so only strings of
    // the same length can compare equal.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string utf16_to_utf8(std::u16string_view units) {
    constexpr char32_t replacement = 0xFFFD;
    std::string text;
    each_code_point(units, [&](std::optional<char32_t> code_point) {
        append_utf8(text, code_point.value_or(replacement));
        return true;
    });
    return text;
}

bool is_valid_utf16(std::u16string_view units) {
    bool valid = true;
    // The assignment both records the answer and returns it, so the walk ends at the first
    // unpaired surrogate with valid set to false. Empty input stays valid.
    each_code_point(units, [&](std::optional<char32_t> code_point) { return valid = code_point.has_value(); });
    return valid;
}

}  // namespace tavro::runtime
