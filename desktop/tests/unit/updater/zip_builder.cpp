#include "zip_builder.hpp"

#include <memory>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>

namespace tavro::updater_test {
namespace {

struct WriterCleanup {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryCleanup {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

la_ssize_t append(archive*, void* user, const void* data, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
    std::vector<std::uint8_t> out;
    std::unique_ptr<archive, WriterCleanup> writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_set_bytes_per_block(writer.get(), 0);
    if (archive_write_open(writer.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error("cannot start a zip archive");
    }
    for (const auto& item : entries) {
        std::unique_ptr<archive_entry, EntryCleanup> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        switch (item.kind) {
            case ZipEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0644);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
                break;
            case ZipEntry::Kind::directory:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case ZipEntry::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_perm(entry.get(), 0777);
                archive_entry_set_symlink(entry.get(), item.content.c_str());
                break;
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error("cannot add " + item.name);
        if (item.kind == ZipEntry::Kind::file && !item.content.empty()) {
            archive_write_data(writer.get(), item.content.data(), item.content.size());
        }
    }
    archive_write_close(writer.get());
    return out;
}

}  // namespace tavro::updater_test
