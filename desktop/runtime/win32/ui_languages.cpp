// The user's preferred UI languages as Windows keeps them.

#include <windows.h>

#include <algorithm>
#include <vector>

#include "tavro/runtime/win32/language_list.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"

namespace tavro::runtime::win32 {

// Two calls: the first learns the count and the buffer size in UTF-16 units,
// the second fills the buffer. A failure of either gives no languages.
std::vector<std::string> preferred_ui_languages() {
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size)) return {};
    std::vector<WCHAR> buffer(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return {};
    const auto filled = std::min<std::size_t>(size, buffer.size());
    return win32::split_language_list(std::wstring_view(buffer.data(), filled), count);
}

}  // namespace tavro::runtime::win32
