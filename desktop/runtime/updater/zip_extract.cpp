#include "tavro/runtime/updater/zip_extract.hpp"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace tavro::runtime::updater {
namespace {

struct ReadCleanup {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteCleanup {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ReadCleanup>;
using DiskWriter = std::unique_ptr<archive, WriteCleanup>;

Error extract_error(std::string message) { return Error{"Extract", std::move(message)}; }

std::string archive_message(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown archive error";
}

std::vector<std::string_view> components(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (end > start) parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool is_rooted(std::string_view name) {
    // A ":" names a drive or a stream on Windows.
    return name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos;
}

// A link's target, read from the folder of the link itself, stays inside.
bool is_contained_link(std::string_view entry_name, std::string_view target) {
    if (is_rooted(target)) return false;
    auto parts = components(entry_name);
    if (!parts.empty()) parts.pop_back();
    std::size_t depth = parts.size();
    for (const auto part : components(target)) {
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else if (part != ".") {
            ++depth;
        }
    }
    return true;
}

std::expected<ArchiveReader, Error> open_zip(std::span<const std::uint8_t> bytes) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return std::unexpected(extract_error("out of memory"));
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return std::unexpected(extract_error("the archive cannot be read: " + archive_message(reader.get())));
    }
    return reader;
}

const char* entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    return name ? name : archive_entry_pathname(entry);
}

std::expected<void, Error> check_entry(archive_entry* entry) {
    const char* name = entry_name(entry);
    if (!name || !is_contained_entry_path(name)) {
        return std::unexpected(extract_error(std::string("the archive entry ") + (name ? name : "without a name") +
                                             " would land outside the extraction folder"));
    }
    if (const char* target = archive_entry_hardlink(entry); target && !is_contained_entry_path(target)) {
        return std::unexpected(
            extract_error(std::string("the archive entry ") + name + " links outside the extraction folder"));
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR: return {};
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            if (target && is_contained_link(name, target)) return {};
            return std::unexpected(
                extract_error(std::string("the archive entry ") + name + " links outside the extraction folder"));
        }
        default:
            return std::unexpected(
                extract_error(std::string("the archive entry ") + name + " is no file, folder or link"));
    }
}

// First pass: every entry is judged before anything is written.
std::expected<void, Error> check_entries(std::span<const std::uint8_t> bytes) {
    auto reader = open_zip(bytes);
    if (!reader) return std::unexpected(reader.error());
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN)
            return std::unexpected(extract_error("the archive is damaged: " + archive_message(reader->get())));
        if (auto checked = check_entry(entry); !checked) return checked;
        if (archive_read_data_skip(reader->get()) < ARCHIVE_WARN) {
            return std::unexpected(extract_error("the archive is damaged: " + archive_message(reader->get())));
        }
    }
}

std::expected<void, Error> copy_data(archive* reader, archive* writer) {
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN)
            return std::unexpected(extract_error("the archive is damaged: " + archive_message(reader)));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return std::unexpected(extract_error("an archive entry could not be written: " + archive_message(writer)));
        }
    }
}

std::expected<void, Error> extract_entry(archive* reader, archive* writer, archive_entry* entry,
                                         const std::filesystem::path& folder) {
    const std::string name = entry_name(entry);
    archive_entry_set_pathname_utf8(entry, (folder / name).string().c_str());
    if (const char* target = archive_entry_hardlink(entry)) {
        archive_entry_set_hardlink_utf8(entry, (folder / target).string().c_str());
    }
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
        return std::unexpected(
            extract_error("the archive entry " + name + " could not be written: " + archive_message(writer)));
    }
    if (archive_entry_size(entry) > 0) {
        if (auto copied = copy_data(reader, writer); !copied) return copied;
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        return std::unexpected(
            extract_error("the archive entry " + name + " could not be written: " + archive_message(writer)));
    }
    return {};
}

}  // namespace

bool is_contained_entry_path(std::string_view name) {
    if (is_rooted(name)) return false;
    const auto parts = components(name);
    if (parts.empty()) return false;
    for (const auto part : parts) {
        if (part == "..") return false;
    }
    return true;
}

std::expected<void, Error> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
    if (auto checked = check_entries(bytes); !checked) return checked;
    std::error_code error;
    // Links of the folder's own path are resolved first, so that only links
    // made by the archive count when writing through links is refused.
    const auto root = std::filesystem::canonical(folder, error);
    if (error) return std::unexpected(extract_error("the extraction folder is not usable: " + error.message()));

    auto reader = open_zip(bytes);
    if (!reader) return std::unexpected(reader.error());
    DiskWriter writer(archive_write_disk_new());
    if (!writer) return std::unexpected(extract_error("out of memory"));
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN)
            return std::unexpected(extract_error("the archive is damaged: " + archive_message(reader->get())));
        if (auto extracted = extract_entry(reader->get(), writer.get(), entry, root); !extracted) return extracted;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return std::unexpected(extract_error("the archive could not be written: " + archive_message(writer.get())));
    }
    return {};
}

std::expected<PreparedInstaller, Error> find_extracted_installer(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const auto extension = it->path().extension();
        if (extension == ".exe") return PreparedInstaller{InstallerKind::nsis, it->path(), folder};
        if (extension == ".msi") return PreparedInstaller{InstallerKind::msi, it->path(), folder};
    }
    if (error) return std::unexpected(Error{"Io", "the extraction folder cannot be read: " + error.message()});
    return std::unexpected(Error{"BinaryNotFoundInArchive", "the archive holds no .exe or .msi file"});
}

}  // namespace tavro::runtime::updater
