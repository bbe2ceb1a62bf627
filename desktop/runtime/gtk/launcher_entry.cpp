/*
 * Turns a reverse-domain identifier into a D-Bus object path in one pass: a dot closes an element,
 * allowed ASCII characters are copied, and every other character becomes one "_" because its UTF-8
 * continuation bytes are skipped.
 */
#include "launcher_entry.hpp"

namespace tavro::runtime::gtk {
namespace {

bool path_element_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The bytes after the first of a UTF-8 sequence: one character is one "_".
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string launcher_entry_path(std::string_view app_identifier) {
    std::string path;
    std::string element;
    const auto end_element = [&] {
        // An empty element, as from "a..b" or a leading dot, adds nothing, so "a..b" gives
        // "/a/b/launcher".
        if (!element.empty()) path += '/' + element;
        element.clear();
    };
    for (const char c : app_identifier) {
        if (c == '.') {
            end_element();
        } else if (path_element_char(c)) {
            element += c;
        } else if (!utf8_continuation(c)) {
            element += '_';
        }
    }
    end_element();
    return path + "/launcher";
}

}  // namespace tavro::runtime::gtk
