#pragma once

// ZIP archives made byte by byte for the tests (stored entries, Unix file
// modes), so that they can hold what no archiver would write.

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::updater_test {

struct ZipEntry {
    enum class Kind { file, directory, symlink, fifo };
    std::string name;     // as it is stored; marked as UTF-8
    std::string content;  // a file's bytes, or a link's target
    Kind kind = Kind::file;
};

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries);

}  // namespace tavro::updater_test
