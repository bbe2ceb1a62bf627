#include "tavro/runtime/updater/installer_files.hpp"

#include <fstream>
#include <system_error>

#include <sodium.h>

#include "tavro/runtime/updater/zip_extract.hpp"

namespace tavro::runtime::updater {
namespace {

constexpr std::string_view letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int folder_attempts = 16;

std::string random_suffix() {
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += letters_and_digits[randombytes_uniform(static_cast<std::uint32_t>(letters_and_digits.size()))];
    }
    return suffix;
}

Error io_error(std::string message) { return Error{"Io", std::move(message)}; }

std::expected<void, Error> write_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return std::unexpected(io_error("the installer could not be written to " + file.string()));
    return {};
}

std::expected<PreparedInstaller, Error> fill_update_folder(InstallerKind kind, std::span<const std::uint8_t> bytes,
                                                           const std::filesystem::path& folder,
                                                           std::string_view app_name, std::string_view version) {
    if (kind == InstallerKind::archive) {
        if (auto extracted = extract_zip(bytes, folder); !extracted) return std::unexpected(extracted.error());
        return find_extracted_installer(folder);
    }
    const auto file = folder / installer_file_name(app_name, version, kind);
    if (auto written = write_file(file, bytes); !written) return std::unexpected(written.error());
    return PreparedInstaller{kind, file, folder};
}

}  // namespace

std::expected<std::filesystem::path, Error> create_update_folder(const std::filesystem::path& root,
                                                                 std::string_view app_name, std::string_view version) {
    if (sodium_init() < 0) return std::unexpected(io_error("no source of random names"));
    const std::string prefix = std::string(app_name) + "-" + std::string(version) + "-updater-";
    for (int attempt = 0; attempt < folder_attempts; ++attempt) {
        const auto folder = root / (prefix + random_suffix());
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            if (error)
                return std::unexpected(io_error("the update folder " + folder.string() + " could not be made private"));
            return folder;
        }
        if (error)
            return std::unexpected(
                io_error("the update folder could not be created in " + root.string() + ": " + error.message()));
    }
    return std::unexpected(io_error("no free name for an update folder in " + root.string()));
}

std::string installer_file_name(std::string_view app_name, std::string_view version, InstallerKind kind) {
    return std::string(app_name) + "-" + std::string(version) + "-installer." + std::string(installer_extension(kind));
}

std::expected<PreparedInstaller, Error> prepare_installer(std::span<const std::uint8_t> bytes,
                                                          const std::filesystem::path& root, std::string_view app_name,
                                                          std::string_view version) {
    const InstallerKind kind = detect_installer_kind(bytes);
    if (kind == InstallerKind::invalid) {
        return std::unexpected(
            Error{"InvalidUpdaterFormat", "the downloaded file is neither an installer nor an archive"});
    }
    auto folder = create_update_folder(root, app_name, version);
    if (!folder) return std::unexpected(folder.error());
    auto prepared = fill_update_folder(kind, bytes, *folder, app_name, version);
    if (!prepared) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
    }
    return prepared;
}

}  // namespace tavro::runtime::updater
