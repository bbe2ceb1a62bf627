#pragma once

// ZIP archives made in memory for the tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::updater_test {

struct ZipEntry {
    enum class Kind { file, directory, symlink };
    std::string name;
    std::string content;  // a file's bytes, or a link's target
    Kind kind = Kind::file;
};

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries);

}  // namespace tavro::updater_test
