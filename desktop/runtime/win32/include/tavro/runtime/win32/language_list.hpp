#pragma once

// The language list that GetUserPreferredUILanguages writes: language names,
// each ended by a NUL, the whole list ended by one more NUL.

#include <string>
#include <string_view>
#include <vector>

namespace tavro::runtime::win32 {

// The names in the buffer, in buffer order: the buffer is split at every NUL,
// empty pieces and pieces that are not valid UTF-16 are left out. `expected`
// is the number of languages Windows reported, used only to reserve room.
std::vector<std::string> split_language_list(std::wstring_view units, std::size_t expected = 0);

}  // namespace tavro::runtime::win32
