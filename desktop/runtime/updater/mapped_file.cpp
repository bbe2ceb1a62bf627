// The mapping's ownership; opening and releasing it are the system's
// (posix/ and windows/ beside this file).

#include "tavro/runtime/updater/mapped_file.hpp"

#include <utility>

namespace tavro::runtime::updater {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

}  // namespace tavro::runtime::updater
