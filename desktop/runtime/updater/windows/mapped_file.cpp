// Mapping on Windows: a file mapping object's view.

#include <windows.h>

#include "tavro/runtime/updater/mapped_file.hpp"

namespace tavro::runtime::updater {
namespace {

// Covers both failure values: CreateFileW gives INVALID_HANDLE_VALUE and CreateFileMappingW gives
// null. Both handles close on return, and the view stays valid until it is unmapped.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& file) {
    // FILE_SHARE_READ lets other readers open the file but refuses writers while it is open.
    HandleCloser handle{CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (handle.handle == INVALID_HANDLE_VALUE) return std::unexpected(unreadable(file));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.handle, &size) || size.QuadPart < 0) return std::unexpected(unreadable(file));
    // Windows cannot create a mapping of an empty file, so an empty file gets the empty mapping.
    if (size.QuadPart == 0) return empty();
    HandleCloser mapping{CreateFileMappingW(handle.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (!mapping.handle) return std::unexpected(unreadable(file));
    // A length of zero maps the whole file from offset zero.
    const void* view = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0);
    if (!view) return std::unexpected(unreadable(file));
    return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
}

void MappedFile::release() noexcept {
    // A size of zero means no view was mapped.
    if (!data_ || size_ == 0) return;
    UnmapViewOfFile(data_);
    data_ = nullptr;
}

}  // namespace tavro::runtime::updater
