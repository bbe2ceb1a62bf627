// Mapping on POSIX systems: mmap of the file, read in order.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavro/runtime/updater/mapped_file.hpp"

namespace tavro::runtime::updater {
namespace {

// Closes the descriptor on every return from open, success included. The mapping outlives the
// close because mmap keeps its own reference to the file.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& file) {
    FdCloser fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return std::unexpected(unreadable(file));
    struct stat info {};
    // Only regular files are mapped. Directories, pipes and devices count as unreadable.
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(unreadable(file));
    // mmap rejects a length of zero, so an empty file gets the empty mapping instead.
    if (info.st_size == 0) return empty();
    void* view = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd.fd, 0);
    if (view == MAP_FAILED) return std::unexpected(unreadable(file));
    ::madvise(view, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
    return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(info.st_size));
}

void MappedFile::release() noexcept {
    // A size of zero means nothing was mapped, so there is nothing to unmap.
    if (!data_ || size_ == 0) return;
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
}

}  // namespace tavro::runtime::updater
