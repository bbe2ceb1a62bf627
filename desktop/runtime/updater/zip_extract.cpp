/*
 * Extracts a ZIP archive, held in memory or read from a file, into an existing folder with
 * libarchive, and then finds the installer it held. Extraction reads the archive twice through one
 * open callback. The first pass judges every entry and writes nothing, so one bad entry stops the
 * whole archive before any file lands. The second pass writes each entry under the folder's
 * canonical path. An entry must have a relative name without "..", must be a regular file or
 * folder, and must not be a link.
 */
#include "tavro/runtime/updater/zip_extract.hpp"

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <locale.h>

#include <archive.h>
#include <archive_entry.h>

#include "tavro/runtime/text.hpp"

namespace tavro::runtime::updater {
namespace {

// Deleters for unique_ptr, so a reader or disk writer gets libarchive's matching free call on
// every return path.
struct ReadCleanup {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteCleanup {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ReadCleanup>;
using DiskWriter = std::unique_ptr<archive, WriteCleanup>;
using OpenArchive = std::function<int(archive*)>;

Error extract_error(std::string message) { return Error{ErrorCode::extract, std::move(message)}; }

// When libarchive holds no text for the handle, a fixed message is used, so no error text is built
// from a null pointer.
std::string archive_message(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown archive error";
}

// Splits at both slash and backslash and drops empty parts, so "a//b\c/" gives a, b, c. The loop
// runs while start <= size so the piece after the last separator is still taken.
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

// Reads front(), so the name must not be empty; contained_entry_path checks that first. "/x", "\x"
// and "C:x" all count as rooted.
bool is_rooted(std::string_view name) {
    // A ":" names a drive or a stream on Windows.
    return name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos;
}

// Each call makes a fresh reader that knows only ZIP. Any open status other than ARCHIVE_OK,
// warnings included, is a failure.
Result<ArchiveReader> open_zip(const OpenArchive& open) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return std::unexpected(extract_error("out of memory"));
    archive_read_support_format_zip(reader.get());
    if (open(reader.get()) != ARCHIVE_OK) {
        return std::unexpected(extract_error("the archive cannot be read: " + archive_message(reader.get())));
    }
    return reader;
}

#ifdef _WIN32
// The wide name is turned into UTF-8 through the path helpers; a missing name gives nullopt, which
// checked_entry reports as unreadable text.
std::optional<std::string> entry_name(archive_entry* entry) {
    const wchar_t* name = archive_entry_pathname_w(entry);
    if (!name) return std::nullopt;
    return path_to_utf8(std::filesystem::path(name));
}

struct ArchiveTextAsUtf8 {};
#else
// libarchive returns null for a name it cannot give as UTF-8, and that becomes nullopt.
std::optional<std::string> entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) return std::nullopt;
    return std::string(name);
}

// libarchive converts entry names to the text of the calling thread's
// locale, which may be the plain C one: while an archive is read the thread
// takes a UTF-8 locale, so that names reach the file system as the UTF-8
// that POSIX file names are here.
class ArchiveTextAsUtf8 {
public:
    // If C.UTF-8 cannot be made, the thread keeps its locale and the destructor does nothing;
    // otherwise the previous thread locale is kept so it can be restored.
    ArchiveTextAsUtf8() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~ArchiveTextAsUtf8() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    ArchiveTextAsUtf8(const ArchiveTextAsUtf8&) = delete;
    ArchiveTextAsUtf8& operator=(const ArchiveTextAsUtf8&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};
#endif

// The entry's place inside the folder, or why it has none.
Result<std::filesystem::path> checked_entry(archive_entry* entry) {
    // The rules run in order: readable name, no hard or symbolic link, only a regular file or
    // folder, then a contained path. The first rule that fails is reported with the entry's name.
    const auto name = entry_name(entry);
    if (!name) return std::unexpected(extract_error("an archive entry has a name that is not readable text"));
    const std::string& shown = *name;
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
        return std::unexpected(extract_error("the archive entry " + shown + " is a link"));
    }
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
        return std::unexpected(extract_error("the archive entry " + shown + " is no file or folder"));
    }
    auto place = contained_entry_path(shown);
    if (!place) {
        return std::unexpected(
            extract_error("the archive entry " + shown + " does not name a place inside the folder"));
    }
    return std::move(*place);
}

Result<void> damaged(archive* reader) {
    return std::unexpected(extract_error("the archive is damaged: " + archive_message(reader)));
}

// First pass: every entry is judged before anything is written.
Result<void> check_entries(const OpenArchive& open) {
    auto reader = open_zip(open);
    if (!reader) return std::unexpected(reader.error());
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) return {};
        // Warnings pass. Only statuses below ARCHIVE_WARN, meaning failed or fatal, end the pass
        // as damage.
        if (status < ARCHIVE_WARN) return damaged(reader->get());
        if (auto checked = checked_entry(entry); !checked) return std::unexpected(checked.error());
        // Data is skipped unread, as only headers are judged in this pass.
        if (archive_read_data_skip(reader->get()) < ARCHIVE_WARN) return damaged(reader->get());
    }
}

// Each block goes to the writer with its offset, so it lands at its place in the file. End of data
// ends the copy, a read failure counts as damage and a write failure carries the writer's message.
Result<void> copy_data(archive* reader, archive* writer) {
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status < ARCHIVE_WARN) return damaged(reader);
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return std::unexpected(extract_error("an archive entry could not be written: " + archive_message(writer)));
        }
    }
}

// The disk writer takes the platform's own form of the path: bytes on
// POSIX systems, UTF-16 on Windows.
void set_disk_path(archive_entry* entry, const std::filesystem::path& path) {
#ifdef _WIN32
    archive_entry_copy_pathname_w(entry, path.c_str());
#else
    archive_entry_copy_pathname(entry, path.c_str());
#endif
}

Result<void> extract_entry(archive* reader, archive* writer, archive_entry* entry,
                           const std::filesystem::path& folder) {
    // The same rules run again here, so every written entry is judged exactly as in the first
    // pass.
    auto place = checked_entry(entry);
    if (!place) return std::unexpected(place.error());
    const std::string shown = path_to_utf8(*place);
    // The entry's name is replaced by its full place under the canonical folder before its header
    // reaches the writer.
    set_disk_path(entry, folder / *place);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
        return std::unexpected(
            extract_error("the archive entry " + shown + " could not be written: " + archive_message(writer)));
    }
    // Only regular files carry data; a folder gets a header and a finish but no copy.
    if (archive_entry_filetype(entry) == AE_IFREG) {
        if (auto copied = copy_data(reader, writer); !copied) return copied;
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        return std::unexpected(
            extract_error("the archive entry " + shown + " could not be written: " + archive_message(writer)));
    }
    return {};
}

Result<void> extract(const OpenArchive& open, const std::filesystem::path& folder) {
    [[maybe_unused]] const ArchiveTextAsUtf8 text_as_utf8;
    if (auto checked = check_entries(open); !checked) return checked;
    std::error_code error;
    // Links of the folder's own path are resolved first, so that only links
    // inside the folder count when writing through links is refused.
    const auto root = std::filesystem::canonical(folder, error);
    // canonical fails for a folder that does not exist, so the folder must be made before
    // extraction.
    if (error) return std::unexpected(extract_error("the extraction folder is not usable: " + error.message()));

    // The archive is opened a second time through the same function, which must therefore work
    // when called more than once.
    auto reader = open_zip(open);
    if (!reader) return std::unexpected(reader.error());
    DiskWriter writer(archive_write_disk_new());
    if (!writer) return std::unexpected(extract_error("out of memory"));
    // A second guard behind the entry rules: no writing through links, no
    // ".." in a path. (Absolute paths cannot be refused here, as the writer
    // is given the full path inside the folder.)
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return damaged(reader->get());
        if (auto extracted = extract_entry(reader->get(), writer.get(), entry, root); !extracted) return extracted;
    }
    // Closing can still fail after every entry was written, and that fails the extraction too.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return std::unexpected(extract_error("the archive could not be written: " + archive_message(writer.get())));
    }
    return {};
}

}  // namespace

// Example: "./a\b/." gives a/b. "a/../b", "/a", "C:a", "" and "." give nullopt; "." does so
// because no part is left. Any ".." is refused, even one that would stay inside.
std::optional<std::filesystem::path> contained_entry_path(std::string_view utf8_name) {
    if (utf8_name.empty() || is_rooted(utf8_name)) return std::nullopt;
    std::filesystem::path place;
    for (const auto part : components(utf8_name)) {
        if (part == "..") return std::nullopt;
        if (part != ".") place /= path_from_utf8(part);
    }
    if (place.empty()) return std::nullopt;
    return place;
}

// The lambda keeps only the span, so the caller's bytes must outlive the call; they are read once
// per pass.
Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
    return extract([bytes](archive* reader) { return archive_read_open_memory(reader, bytes.data(), bytes.size()); },
                   folder);
}

// The file is read in blocks of 64 KiB and opened anew for each pass.
Result<void> extract_zip_file(const std::filesystem::path& file, const std::filesystem::path& folder) {
    constexpr std::size_t block_size = 64 * 1024;
    return extract(
        [&file](archive* reader) {
#ifdef _WIN32
            return archive_read_open_filename_w(reader, file.c_str(), block_size);
#else
            return archive_read_open_filename(reader, file.c_str(), block_size);
#endif
        },
        folder);
}

// Looks only at the folder's top level and takes the first regular file, in listing order, with an
// .exe or .msi extension; links are passed over. A listing error is an io error, and finding
// nothing is its own error.
Result<PreparedInstaller> find_extracted_installer(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Its own type, not that of what a link points to.
        if (it->symlink_status(error).type() != std::filesystem::file_type::regular) continue;
        const auto extension = it->path().extension();
        if (extension == ".exe") return PreparedInstaller{InstallerKind::nsis, it->path(), folder};
        if (extension == ".msi") return PreparedInstaller{InstallerKind::msi, it->path(), folder};
    }
    if (error) return std::unexpected(Error{ErrorCode::io, "the extraction folder cannot be read: " + error.message()});
    return std::unexpected(Error{ErrorCode::binary_not_found_in_archive, "the archive holds no .exe or .msi file"});
}

}  // namespace tavro::runtime::updater
