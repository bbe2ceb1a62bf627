#pragma once

// A whole file mapped read-only into memory: its pages are read in as they
// are touched and belong to the file, not to the process's own memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater {

class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& file);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // An empty file maps to nothing.
    static MappedFile empty();
    // What opening fails with.
    static Error unreadable(const std::filesystem::path& file);
    void release() noexcept;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tavro::runtime::updater
