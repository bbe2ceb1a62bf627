/*
 * Converts between wide text and UTF-8 with the Windows code-page functions. Each direction
 * measures the output first, then fills a buffer of exactly that size.
 */
#include "tavro/runtime/win32/wide_text.hpp"

#include <windows.h>

#include <climits>

namespace tavro::runtime::win32 {
namespace {

// Empty text gives an empty string, not nullopt. More than INT_MAX units, a failed measure, or a
// fill of a different length gives nullopt.
std::optional<std::string> to_utf8(std::wstring_view text, DWORD flags) {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX) return std::nullopt;
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, flags, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string result(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, text.data(), units, result.data(), bytes, nullptr, nullptr) != bytes) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

// WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the call, so such text gives nullopt.
std::optional<std::string> utf8_strict(std::wstring_view text) { return to_utf8(text, WC_ERR_INVALID_CHARS); }

// Any failure becomes an empty string.
std::string utf8_lossy(std::wstring_view text) { return to_utf8(text, 0).value_or(std::string()); }

std::wstring utf16(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.data(), units);
    return result;
}

}  // namespace tavro::runtime::win32
