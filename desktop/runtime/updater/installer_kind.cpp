/*
 * Tells an installer download's kind from its first bytes and gives the file extension for each
 * runnable kind. The archive prefixes are tried first, then the executable and compound-file
 * prefixes; anything else is invalid.
 */
#include "tavro/runtime/updater/installer_kind.hpp"

#include <algorithm>
#include <array>

namespace tavro::runtime::updater {
namespace {

bool begins_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    // Returns false when bytes is shorter than prefix, so short input is never read past its end.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Local file header, empty archive, spanned archive, and a spanned archive
// that turned out to need one part only.
constexpr std::array<std::uint8_t, 4> zip_local{0x50, 0x4B, 0x03, 0x04};
constexpr std::array<std::uint8_t, 4> zip_empty{0x50, 0x4B, 0x05, 0x06};
constexpr std::array<std::uint8_t, 4> zip_spanned{0x50, 0x4B, 0x07, 0x08};
constexpr std::array<std::uint8_t, 8> zip_single_span{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04};
constexpr std::array<std::uint8_t, 2> executable{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> compound_file{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

InstallerKind detect_installer_kind(std::span<const std::uint8_t> bytes) {
    // Fewer than two bytes can match no prefix.
    if (bytes.size() < 2) return InstallerKind::invalid;
    if (begins_with(bytes, zip_local) || begins_with(bytes, zip_empty) || begins_with(bytes, zip_spanned) ||
        begins_with(bytes, zip_single_span)) {
        return InstallerKind::archive;
    }
    if (begins_with(bytes, executable)) return InstallerKind::nsis;
    if (begins_with(bytes, compound_file)) return InstallerKind::msi;
    return InstallerKind::invalid;
}

// Only nsis and msi have extensions; archive and invalid give an empty view.
std::string_view installer_extension(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::nsis:
            return "exe";
        case InstallerKind::msi:
            return "msi";
        case InstallerKind::invalid:
        case InstallerKind::archive:
            break;
    }
    return {};
}

}  // namespace tavro::runtime::updater
