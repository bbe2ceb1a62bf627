/*
 * Splits the NUL-separated language list from Windows into UTF-8 names.
 */
#include "tavro/runtime/win32/language_list.hpp"

#include "tavro/runtime/win32/wide_text.hpp"

namespace tavro::runtime::win32 {

std::vector<std::string> split_language_list(std::wstring_view units, std::size_t expected) {
    std::vector<std::string> names;
    names.reserve(expected);
    while (!units.empty()) {
        const auto end = units.find(L'\0');
        const auto piece = units.substr(0, end);
        if (!piece.empty()) {
            if (auto name = utf8_strict(piece)) names.push_back(std::move(*name));
        }
        // A list with no final NUL still yields its last piece. Example: "en-US\0fr-FR\0\0" gives
        // en-US and fr-FR.
        if (end == std::wstring_view::npos) break;
        units.remove_prefix(end + 1);
    }
    return names;
}

}  // namespace tavro::runtime::win32
