/*
 * Turns a finished download into an installer ready to run. InstallerDownload streams the body to
 * a file while hashing it. prepare_installer then reads the first bytes to tell the kind: it
 * renames a bare installer in place, or extracts an archive into a fresh owner-only folder made by
 * create_update_folder. FolderRemoval deletes that folder on failure unless keep() is reached, and
 * a successful extraction deletes the download's folder.
 */
#include "tavro/runtime/updater/installer_files.hpp"

#include <system_error>
#include <vector>

#include "tavro/runtime/text.hpp"
#include "tavro/runtime/updater/zip_extract.hpp"

namespace tavro::runtime::updater {
namespace {

constexpr std::string_view letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int folder_attempts = 16;
// Enough to tell every known kind apart.
constexpr std::size_t kind_bytes = 8;

// Draws six characters from the 62 letters and digits with libsodium's uniform generator.
// sodium_init must have succeeded first, as create_update_folder checks.
std::string random_suffix() {
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += letters_and_digits[randombytes_uniform(static_cast<std::uint32_t>(letters_and_digits.size()))];
    }
    return suffix;
}

Error io_error(std::string message) { return Error{ErrorCode::io, std::move(message)}; }

// Reads at most kind_bytes, so a 3-byte file yields a 3-element vector. End of file is not an
// error, but a file that could not be opened or read is.
Result<std::vector<std::uint8_t>> first_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(kind_bytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || (!in && !in.eof())) {
        return std::unexpected(io_error("the downloaded installer " + path_to_utf8(file) + " cannot be read"));
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

Result<PreparedInstaller> extract_installer(const std::filesystem::path& download, const std::filesystem::path& root,
                                            std::string_view app_name, std::string_view version) {
    auto folder = create_update_folder(root, app_name, version);
    if (!folder) return std::unexpected(folder.error());
    // Removes the new folder on every early return below, until keep() is called.
    FolderRemoval removal(*folder);
    if (auto extracted = extract_zip_file(download, *folder); !extracted) return std::unexpected(extracted.error());
    auto prepared = find_extracted_installer(*folder);
    if (!prepared) return prepared;
    removal.keep();
    std::error_code ignored;
    // The download's own folder is removed only after the installer was found, and a failure to
    // remove it is ignored.
    std::filesystem::remove_all(download.parent_path(), ignored);
    return prepared;
}

}  // namespace

FolderRemoval::~FolderRemoval() {
    // An empty path means there is nothing to remove.
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

Result<std::filesystem::path> create_update_folder(const std::filesystem::path& root, std::string_view app_name,
                                                   std::string_view version) {
    if (sodium_init() < 0) return std::unexpected(io_error("no source of random names"));
    const std::string prefix = std::string(app_name) + "-" + std::string(version) + "-updater-";
    // When the name already exists, create_directory returns false with no error, so the loop
    // tries up to 16 fresh suffixes. Any real error stops it at once. Example name:
    // app-1.2.0-updater-a9Xk2Q.
    for (int attempt = 0; attempt < folder_attempts; ++attempt) {
        const auto folder = root / path_from_utf8(prefix + random_suffix());
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            // Replaces the permissions with owner read, write and execute only. If that fails, the
            // whole call fails.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            if (error) {
                return std::unexpected(
                    io_error("the update folder " + path_to_utf8(folder) + " could not be made private"));
            }
            return folder;
        }
        if (error) {
            return std::unexpected(
                io_error("the update folder could not be created in " + path_to_utf8(root) + ": " + error.message()));
        }
    }
    return std::unexpected(io_error("no free name for an update folder in " + path_to_utf8(root)));
}

std::string installer_file_name(std::string_view app_name, std::string_view version, InstallerKind kind) {
    return std::string(app_name) + "-" + std::string(version) + "-installer." + std::string(installer_extension(kind));
}

InstallerDownload::InstallerDownload(std::filesystem::path file, std::ofstream out)
    : file_(std::move(file)), out_(std::move(out)) {
    // Starts the unkeyed hash with output length digest_.size(); every successful write feeds it.
    crypto_generichash_init(&hash_, nullptr, 0, digest_.size());
}

Result<InstallerDownload> InstallerDownload::create(std::filesystem::path file) {
    if (sodium_init() < 0) return std::unexpected(io_error("the hash function could not be initialised"));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(io_error("the installer file " + path_to_utf8(file) + " could not be created"));
    return InstallerDownload(std::move(file), std::move(out));
}

// Only 2xx statuses accept the body. Other statuses return false rather than an error, and the
// announced length is ignored.
Result<bool> InstallerDownload::begin(long status, std::optional<std::uint64_t>) {
    return status >= 200 && status < 300;
}

Result<void> InstallerDownload::write(std::span<const std::uint8_t> piece) {
    out_.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    if (!out_) return std::unexpected(io_error("the installer could not be written to " + path_to_utf8(file_)));
    // Bytes are hashed and counted only after they were written without error, so digest_ and
    // size_ match the file.
    crypto_generichash_update(&hash_, piece.data(), piece.size());
    size_ += piece.size();
    return {};
}

Result<void> InstallerDownload::finish() {
    // Closing flushes buffered bytes, so a write failure can first show up here. The digest is
    // finalised only on success.
    out_.close();
    if (!out_) return std::unexpected(io_error("the installer could not be written to " + path_to_utf8(file_)));
    crypto_generichash_final(&hash_, digest_.data(), digest_.size());
    return {};
}

Result<PreparedInstaller> prepare_installer(const std::filesystem::path& download, const std::filesystem::path& root,
                                            std::string_view app_name, std::string_view version) {
    auto head = first_bytes(download);
    if (!head) return std::unexpected(head.error());
    const InstallerKind kind = detect_installer_kind(*head);
    if (kind == InstallerKind::invalid) {
        return std::unexpected(
            Error{ErrorCode::invalid_updater_format, "the downloaded file is neither an installer nor an archive"});
    }
    // Archives go to a new folder. A bare installer stays in its download folder under the name
    // from installer_file_name, e.g. app-1.2.0-installer.msi.
    if (kind == InstallerKind::archive) return extract_installer(download, root, app_name, version);
    const auto folder = download.parent_path();
    const auto file = folder / path_from_utf8(installer_file_name(app_name, version, kind));
    std::error_code error;
    std::filesystem::rename(download, file, error);
    if (error) {
        return std::unexpected(
            io_error("the installer could not be named " + path_to_utf8(file) + ": " + error.message()));
    }
    return PreparedInstaller{kind, file, folder};
}

}  // namespace tavro::runtime::updater
