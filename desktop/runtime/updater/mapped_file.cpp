// The mapping's ownership; opening and releasing it are the system's
// (posix/ and windows/ beside this file).

#include "tavro/runtime/updater/mapped_file.hpp"

#include <utility>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::updater {

MappedFile MappedFile::empty() {
    static constexpr std::uint8_t no_bytes[1] = {0};  // stands in for the bytes of an empty file
    return MappedFile(no_bytes, 0);
}

Error MappedFile::unreadable(const std::filesystem::path& file) {
    return Error{ErrorCode::io, "the file " + path_to_utf8(file) + " cannot be read"};
}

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
