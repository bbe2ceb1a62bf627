/*
 * Writes an uncompressed ZIP archive in memory. Each entry gets a local header followed by its
 * name and bytes. A central directory then repeats each header with the entry's Unix mode and its
 * local header's offset. An end record gives the entry count, directory size and directory offset.
 * Every number is little-endian in a 16- or 32-bit field, with no ZIP64 records.
 */
#include "zip_builder.hpp"

#include <array>

namespace tavro::updater_test {
namespace {

// Bitwise CRC-32 with the reflected polynomial. The mask 0u - (crc & 1) is all ones only when the
// low bit is set, so the polynomial is XORed in only then.
std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Little-endian: put16(out, 0x1234) appends 0x34 and then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Octal Unix modes with their type bits: 0100644 is a regular rw-r--r-- file, 040755 a directory,
// 0120777 a symbolic link and 010644 a FIFO.
std::uint32_t unix_mode(ZipEntry::Kind kind) {
    switch (kind) {
        case ZipEntry::Kind::file:
            return 0100644;
        case ZipEntry::Kind::directory:
            return 040755;
        case ZipEntry::Kind::symlink:
            return 0120777;
        case ZipEntry::Kind::fifo:
            return 010644;
    }
    return 0;
}

// Flag bit 11 marks the names as UTF-8.
constexpr std::uint32_t utf8_names = 0x0800;
// The high byte 3 means Unix and the low byte 20 means version 2.0. This tells readers to take the
// high 16 bits of the external attributes as a Unix mode.
constexpr std::uint32_t made_on_unix = (3u << 8) | 20u;
// DOS date: day 1, plus month 1 shifted left by 5, plus year 0 (1980), gives 1 | 32 = 0x21.
constexpr std::uint32_t dos_date_1980 = 0x21;

// The fields that the local header and the central directory share.
void put_common(std::vector<std::uint8_t>& out, const ZipEntry& entry) {
    put16(out, 20);  // version needed
    put16(out, utf8_names);
    put16(out, 0);  // stored
    put16(out, 0);  // time
    put16(out, dos_date_1980);
    put32(out, crc32(entry.content));
    put32(out, static_cast<std::uint32_t>(entry.content.size()));
    // Compressed and uncompressed sizes are the same because entries are stored.
    put32(out, static_cast<std::uint32_t>(entry.content.size()));
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);  // extra field
}

}  // namespace

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint32_t> offsets;
    for (const auto& entry : entries) {
        // Each local header's offset is kept for its central directory record.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034b50);
        put_common(out, entry);
        put(out, entry.name);
        put(out, entry.content);
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(out, 0x02014b50);
        put16(out, made_on_unix);
        put_common(out, entries[i]);
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        // The Unix mode fills the upper half of the external attributes.
        put32(out, unix_mode(entries[i].kind) << 16);
        put32(out, offsets[i]);
        put(out, entries[i].name);
    }
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory;
    put32(out, 0x06054b50);
    // Two disk numbers, then entry counts for this disk and in total, and finally a zero comment
    // length.
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory);
    put16(out, 0);
    return out;
}

}  // namespace tavro::updater_test
