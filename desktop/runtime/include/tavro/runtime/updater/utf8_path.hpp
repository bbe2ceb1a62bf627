#pragma once

// Paths and UTF-8 text. File names, archive entry names and messages are
// UTF-8 inside the updater; a path is only ever made from UTF-8 text and
// turned back into it, so that a name survives the way to the file system
// whatever the platform's own encoding of paths is (UTF-16 on Windows).

#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::runtime::updater {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace tavro::runtime::updater
