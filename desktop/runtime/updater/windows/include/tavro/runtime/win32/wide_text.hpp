#pragma once

// Conversions between the UTF-16 text of the Windows API and UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace tavro::runtime::win32 {

// The UTF-8 form of the text, or nothing when it is not valid UTF-16 (an
// unpaired surrogate).
std::optional<std::string> utf8_strict(std::wstring_view text);

// The UTF-8 form of the text, each invalid part replaced by U+FFFD.
std::string utf8_lossy(std::wstring_view text);

// The UTF-16 form of UTF-8 text, each invalid part replaced by U+FFFD.
std::wstring utf16(std::string_view text);

}  // namespace tavro::runtime::win32
