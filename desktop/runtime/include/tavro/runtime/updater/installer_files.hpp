#pragma once

// Where a downloaded installer is written, and how it takes its place.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "tavro/runtime/error.hpp"
#include "tavro/runtime/updater/http_client.hpp"
#include "tavro/runtime/updater/installer_kind.hpp"

namespace tavro::runtime::updater {

// The longest installer that is downloaded; a longer body fails the download.
inline constexpr std::uint64_t max_installer_size = 512ull * 1024 * 1024;

// A new private folder "<name>-<version>-updater-" + six random letters and
// digits under root (name and version are UTF-8).
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& root, std::string_view app_name,
                                                   std::string_view version);

// "<name>-<version>-installer.exe" or ".msi", as UTF-8.
std::string installer_file_name(std::string_view app_name, std::string_view version, InstallerKind kind);

// Removes a folder with its contents when it goes, unless it was kept.
class FolderRemoval {
public:
    explicit FolderRemoval(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~FolderRemoval();
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

    void keep() { folder_.clear(); }

private:
    std::filesystem::path folder_;
};

using Blake2bDigest = std::array<std::uint8_t, 64>;

// The body of a 2xx answer, written to a file as it arrives and hashed with
// BLAKE2b-512 on the way; the body of any other answer is not read.
class InstallerDownload final : public BodySink {
public:
    // The file is created (or emptied) at once.
    static Result<InstallerDownload> create(std::filesystem::path file);

    Result<bool> begin(long status, std::optional<std::uint64_t> content_length) override;
    Result<void> write(std::span<const std::uint8_t> piece) override;
    // Closes the file; fails when any of it could not be written.
    Result<void> finish();

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Valid once finished.
    [[nodiscard]] const Blake2bDigest& digest() const { return digest_; }

private:
    explicit InstallerDownload(std::filesystem::path file, std::ofstream out);

    std::filesystem::path file_;
    std::ofstream out_;
    crypto_generichash_state hash_{};
    Blake2bDigest digest_{};
    std::uint64_t size_ = 0;
};

struct PreparedInstaller {
    InstallerKind kind = InstallerKind::invalid;  // nsis or msi
    std::filesystem::path file;
    std::filesystem::path folder;  // the update folder that holds it
};

// Gives a verified download its place. An installer is renamed beside it in
// its folder to "<name>-<version>-installer.<ext>"; an archive is extracted
// into a new update folder under root and the download's folder is removed.
// A file of no known kind fails. What was made for a failed preparation is
// removed again; the download's folder is the caller's to remove then.
Result<PreparedInstaller> prepare_installer(const std::filesystem::path& download, const std::filesystem::path& root,
                                            std::string_view app_name, std::string_view version);

}  // namespace tavro::runtime::updater
