#include "tavro/runtime/updater/mapped_file.hpp"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::updater {
namespace {

Error map_error(const std::filesystem::path& file) {
    return Error{ErrorCode::io, "the file " + path_to_utf8(file) + " cannot be read"};
}

// An empty file maps to nothing; this stands in for its bytes.
constexpr std::uint8_t no_bytes[1] = {0};

#ifdef _WIN32
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
#else
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};
#endif

}  // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& file) {
#ifdef _WIN32
    HandleCloser handle{CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (handle.handle == INVALID_HANDLE_VALUE) return std::unexpected(map_error(file));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.handle, &size) || size.QuadPart < 0) return std::unexpected(map_error(file));
    if (size.QuadPart == 0) return MappedFile(no_bytes, 0);
    HandleCloser mapping{CreateFileMappingW(handle.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (!mapping.handle) return std::unexpected(map_error(file));
    const void* view = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0);
    if (!view) return std::unexpected(map_error(file));
    return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
#else
    FdCloser fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return std::unexpected(map_error(file));
    struct stat info {};
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(map_error(file));
    if (info.st_size == 0) return MappedFile(no_bytes, 0);
    void* view = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd.fd, 0);
    if (view == MAP_FAILED) return std::unexpected(map_error(file));
    ::madvise(view, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
    return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(info.st_size));
#endif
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

void MappedFile::release() noexcept {
    if (!data_ || size_ == 0) return;
#ifdef _WIN32
    UnmapViewOfFile(data_);
#else
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
#endif
    data_ = nullptr;
}

}  // namespace tavro::runtime::updater
