/*
 * Converts between Windows wide text and UTF-8: the runtime's UTF-16 helpers handle wide to UTF-8,
 * and MultiByteToWideChar handles the other direction.
 */
#include "tavro/runtime/win32/wide_text.hpp"

#include <windows.h>

#include <climits>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::win32 {
namespace {

// The Windows API's UTF-16 text (wchar_t has 16 bits there) as the runtime's.
std::u16string units_of(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// Invalid UTF-16, such as a lone surrogate, gives nullopt and is never converted.
std::optional<std::string> utf8_strict(std::wstring_view text) {
    const auto units = units_of(text);
    if (!is_valid_utf16(units)) return std::nullopt;
    return utf16_to_utf8(units);
}

std::string utf8_lossy(std::wstring_view text) { return utf16_to_utf8(units_of(text)); }

std::wstring utf16(std::string_view text) {
    // Empty input, or more bytes than an int can count, gives an empty result. The first call
    // measures the units and the second fills them.
    if (text.empty() || text.size() > INT_MAX) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.data(), units);
    return result;
}

}  // namespace tavro::runtime::win32
