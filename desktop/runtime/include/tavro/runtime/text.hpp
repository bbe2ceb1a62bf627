#pragma once

// Text helpers shared by the runtime, its back-ends, the configuration and the
// shell: ASCII letter case (protocol names, header names, file extensions,
// language tags compare without case in ASCII only), and paths as UTF-8 text.
// Inside the program file names and messages are UTF-8; a path is only ever
// made from UTF-8 text and turned back into it, so that a name survives the
// way to the file system whatever the platform's own encoding of paths is
// (UTF-16 on Windows).

#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::runtime {

// The letter in the other case when it is an ASCII letter; any other byte as
// it is.
[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
[[nodiscard]] constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with its ASCII letters in lower case.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Whether the texts are equal when ASCII letters are compared without case.
[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The path named by UTF-8 text, and the UTF-8 text of a path (on POSIX
// systems its bytes as they are).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

// UTF-16 as UTF-8 text, every unpaired surrogate replaced by U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view units);

// Whether the UTF-16 text has no unpaired surrogate.
[[nodiscard]] bool is_valid_utf16(std::u16string_view units);

}  // namespace tavro::runtime
