// Mapping on Windows: a file mapping object's view.

#include <windows.h>

#include "tavro/runtime/text.hpp"
#include "tavro/runtime/updater/mapped_file.hpp"

namespace tavro::runtime::updater {
namespace {

Error map_error(const std::filesystem::path& file) {
    return Error{ErrorCode::io, "the file " + path_to_utf8(file) + " cannot be read"};
}

// An empty file maps to nothing; this stands in for its bytes.
constexpr std::uint8_t no_bytes[1] = {0};

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& file) {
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
}

void MappedFile::release() noexcept {
    if (!data_ || size_ == 0) return;
    UnmapViewOfFile(data_);
    data_ = nullptr;
}

}  // namespace tavro::runtime::updater
