/*
 * Checks the steps that turn a downloaded file into an installer ready to start. InstallerDownload
 * writes an accepted body to disk while hashing it, and detect_installer_kind judges a file by its
 * first bytes. prepare_installer then either renames an executable or MSI package inside its
 * update folder, or extracts an archive into a fresh update folder, removes the download's folder
 * and picks the installer from the top level. Extraction vets entry names and links so that a
 * refused archive leaves its target folder empty, and FolderRemoval deletes a folder at scope end
 * unless told to keep it.
 */
#include <gtest/gtest.h>

#include <regex>

#include <sodium.h>

#include "tavro/runtime/text.hpp"
#include "tavro/runtime/updater/installer_files.hpp"
#include "tavro/runtime/updater/installer_kind.hpp"
#include "tavro/runtime/updater/zip_extract.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace tavro::runtime::updater;
using tavro::runtime::path_from_utf8;
using tavro::runtime::path_to_utf8;
using namespace tavro::updater_test;
using Kind = ZipEntry::Kind;

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Only the leading bytes decide. 'M','Z' alone already mark an NSIS executable, while the reversed
// pair does not. The two-byte 0x50 0x4B prefix alone is not an archive, but followed by any of
// three two-byte endings it is. The eight-byte MSI signature must be whole, so seven of its bytes
// are invalid. An input with 0x30 0x30 third and fourth bytes is an archive only when the 0x03
// 0x04 form follows, not the 0x05 0x06 one.
TEST(InstallerKind, IsJudgedByTheFirstBytes) {
    const std::pair<std::vector<std::uint8_t>, InstallerKind> cases[] = {
        {{}, InstallerKind::invalid},
        {bytes({'M'}), InstallerKind::invalid},
        {bytes({0x50, 0x4B}), InstallerKind::invalid},
        {bytes({0x50, 0x4B, 0x03, 0x04, 0}), InstallerKind::archive},
        {bytes({0x50, 0x4B, 0x05, 0x06}), InstallerKind::archive},
        {bytes({0x50, 0x4B, 0x07, 0x08}), InstallerKind::archive},
        {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), InstallerKind::archive},
        {bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x05, 0x06}), InstallerKind::invalid},
        {bytes({'M', 'Z'}), InstallerKind::nsis},
        {bytes({'M', 'Z', 0x90, 0}), InstallerKind::nsis},
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}), InstallerKind::msi},
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), InstallerKind::invalid},
        {bytes({'Z', 'M'}), InstallerKind::invalid},
        {bytes_of("#!/bin/sh\n"), InstallerKind::invalid},
    };
    for (const auto& [input, kind] : cases) {
        EXPECT_EQ(detect_installer_kind(input), kind) << "input of " << input.size() << " bytes";
    }
}

// The name is application, version and "installer", with .exe for NSIS and .msi for MSI; the
// version text, prerelease suffix included, is copied unchanged.
TEST(InstallerFiles, AreNamedByApplicationAndVersion) {
    EXPECT_EQ(installer_file_name("Tavro", "0.2.0-rc.1", InstallerKind::nsis), "Tavro-0.2.0-rc.1-installer.exe");
    EXPECT_EQ(installer_file_name("Tavro", "0.2.0", InstallerKind::msi), "Tavro-0.2.0-installer.msi");
}

// Two calls with the same inputs give different folders, each directly under the root and named
// application-version-updater- plus six letters or digits. The '+' of the version stays in the
// name, and on POSIX the folder grants owner-only access.
TEST(InstallerFiles, GoIntoANewPrivateFolderEachTime) {
    TempDir root;
    const auto first = create_update_folder(root.path(), "Tavro", "0.2.0+7");
    const auto second = create_update_folder(root.path(), "Tavro", "0.2.0+7");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), root.path());
    EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex(R"(Tavro-0\.2\.0\+7-updater-[A-Za-z0-9]{6})")));
#ifndef _WIN32
    // On Windows the folder is private by the access rules of the user's
    // temporary folder; the permission bits show only "read-only".
    EXPECT_EQ(std::filesystem::status(*first).permissions(), std::filesystem::perms::owner_all);
#endif
}

// The root is not created on demand: a missing parent gives an error instead of a folder.
TEST(InstallerFiles, FailWhenTheFolderCannotBeMade) {
    TempDir root;
    EXPECT_FALSE(create_update_folder(root.path() / "missing", "Tavro", "0.2.0").has_value());
}

// A user folder and a product name beyond ASCII reach the file system as
// the same UTF-8 names.
TEST(InstallerFiles, KeepNamesBeyondAscii) {
    TempDir temp;
    const auto root = temp.path() / path_from_utf8("J\u00fcrgen \u00d6zt\u00fcrk");
    std::filesystem::create_directory(root);
    const auto folder = create_update_folder(root, "T\u00e4vro", "0.2.0");
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_TRUE(path_to_utf8(folder->filename()).starts_with("T\u00e4vro-0.2.0-updater-"));
    EXPECT_EQ(path_to_utf8(folder->parent_path().filename()), "J\u00fcrgen \u00d6zt\u00fcrk");
    EXPECT_EQ(installer_file_name("T\u00e4vro", "0.2.0", InstallerKind::nsis), "T\u00e4vro-0.2.0-installer.exe");
}

// FolderRemoval deletes its folder, contents included, when it leaves scope; keep() cancels that,
// so of the two folders only the kept one remains.
TEST(FolderRemoval, RemovesTheFolderUnlessKept) {
    TempDir root;
    const auto removed = root.path() / "removed";
    const auto kept = root.path() / "kept";
    for (const auto& folder : {removed, kept}) {
        std::filesystem::create_directory(folder);
        write_text(folder / "file", "x");
    }
    {
        FolderRemoval removal(removed);
        FolderRemoval keeping(kept);
        keeping.keep();
    }
    EXPECT_EQ(folder_names(root.path()), std::vector<std::string>{"kept"});
}

// A 200 status accepts the body. Its 70004 bytes are written in 4096-byte pieces, 17 full ones and
// a last one of 372. File, size and digest must all match the whole body, so no piece may be lost
// or hashed twice.
TEST(InstallerDownload, WritesAndHashesTheBodyOfASuccess) {
    TempDir root;
    auto download = InstallerDownload::create(root.path() / "download.part");
    ASSERT_TRUE(download.has_value());
    ASSERT_EQ(download->begin(200, 10), true);
    const std::string body = std::string(70000, 'a') + "tail";
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        const auto piece = bytes_of(std::string_view(body).substr(at, 4096));
        ASSERT_TRUE(download->write(piece).has_value());
    }
    ASSERT_TRUE(download->finish().has_value());
    EXPECT_EQ(read_text(download->file()), body);
    EXPECT_EQ(download->size(), body.size());
    // The expected value is an unkeyed BLAKE2b of the body at the digest's own length, so the
    // download must hash exactly the bytes it writes.
    Blake2bDigest expected{};
    crypto_generichash(expected.data(), expected.size(), reinterpret_cast<const std::uint8_t*>(body.data()),
                       body.size(), nullptr, 0);
    EXPECT_EQ(download->digest(), expected);
}

// begin returns false for 1xx, 3xx, 4xx and 5xx statuses so their bodies are not written; 204,
// with nothing to follow, is still accepted.
TEST(InstallerDownload, DeclinesTheBodyOfAnotherStatus) {
    TempDir root;
    auto download = InstallerDownload::create(root.path() / "download.part");
    ASSERT_TRUE(download.has_value());
    for (const long status : {100L, 199L, 301L, 404L, 500L}) EXPECT_EQ(download->begin(status, 3), false) << status;
    EXPECT_EQ(download->begin(204, 0), true);
}

// A verified download in its own update folder, as the download step leaves it.
class PrepareInstaller : public ::testing::Test {
protected:
    TempDir root;
    // The download folder is made under root, so the tests can check from root which update
    // folders remain after preparing.
    std::filesystem::path download_folder = create_update_folder(root.path(), "Tavro", "0.2.0").value();

    std::filesystem::path downloaded(const std::vector<std::uint8_t>& bytes) const {
        const auto file = download_folder / "download.part";
        write_bytes(file, bytes);
        return file;
    }

    // root is where a new folder for an extracted archive is made.
    tavro::runtime::Result<PreparedInstaller> prepare(const std::vector<std::uint8_t>& bytes) const {
        return prepare_installer(downloaded(bytes), root.path(), "Tavro", "0.2.0");
    }
};

// An executable is renamed in place: the folder ends up holding only the new name, so
// download.part is gone rather than copied.
TEST_F(PrepareInstaller, NamesAnExecutableOnlyNow) {
    const auto executable = bytes({'M', 'Z', 1, 2, 3});
    const auto prepared = prepare(executable);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(prepared->kind, InstallerKind::nsis);
    EXPECT_EQ(prepared->folder, download_folder);
    EXPECT_EQ(prepared->file, download_folder / "Tavro-0.2.0-installer.exe");
    EXPECT_EQ(read_bytes(prepared->file), executable);
    EXPECT_EQ(folder_names(download_folder), std::vector<std::string>{"Tavro-0.2.0-installer.exe"});
}

TEST_F(PrepareInstaller, NamesAPackage) {
    const auto package = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 9});
    const auto prepared = prepare(package);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->kind, InstallerKind::msi);
    EXPECT_EQ(prepared->file.filename(), "Tavro-0.2.0-installer.msi");
    EXPECT_EQ(read_bytes(prepared->file), package);
}

// An unrecognised file gives invalid_updater_format, and no new folder appears beside the download
// folder.
TEST_F(PrepareInstaller, RefusesAnUnknownFile) {
    const auto prepared = prepare(bytes_of("<html>"));
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().code, tavro::runtime::ErrorCode::invalid_updater_format);
    EXPECT_EQ(folder_names(root.path()), std::vector<std::string>{download_folder.filename().string()});
}

// Only a top-level name ending in lowercase .exe qualifies: docs/readme.txt is nested and
// notes.EXE has the wrong case, so Tavro_0.2.0_x64-setup.exe is chosen. Everything, folders
// included, is extracted into a new folder under root.
TEST_F(PrepareInstaller, ExtractsAnArchiveIntoANewFolderAndStartsItsFirstInstaller) {
    const auto archive = make_zip({{"docs", "", Kind::directory},
                                   {"docs/readme.txt", "read me"},
                                   {"Tavro_0.2.0_x64-setup.exe", "MZ setup"},
                                   {"notes.EXE", "not exactly exe"}});
    const auto prepared = prepare(archive);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(prepared->kind, InstallerKind::nsis);
    EXPECT_NE(prepared->folder, download_folder);
    EXPECT_EQ(prepared->folder.parent_path(), root.path());
    EXPECT_TRUE(prepared->folder.filename().string().starts_with("Tavro-0.2.0-updater-"));
    EXPECT_EQ(prepared->file, prepared->folder / "Tavro_0.2.0_x64-setup.exe");
    EXPECT_EQ(read_text(prepared->file), "MZ setup");
    EXPECT_EQ(read_text(prepared->folder / "docs" / "readme.txt"), "read me");
    // The archive's own folder is gone.
    EXPECT_EQ(folder_names(root.path()), std::vector<std::string>{prepared->folder.filename().string()});
}

// The entry's bytes carry no MSI signature, so inside an archive the kind follows the name's
// extension, not the content.
TEST_F(PrepareInstaller, TakesAnMsiFromAnArchive) {
    const auto prepared = prepare(make_zip({{"Tavro.msi", "package"}}));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->kind, InstallerKind::msi);
    EXPECT_EQ(prepared->file.filename(), "Tavro.msi");
}

// No name qualifies here: a suffix after .exe, a nested .exe and an upper-case .EXE are all passed
// over. The failed extraction's folder is removed, so only the download folder is left.
TEST_F(PrepareInstaller, FailsForAnArchiveWithoutInstallerAndLeavesOnlyTheDownload) {
    const auto archive =
        make_zip({{"setup.exe.txt", "x"}, {"sub/inner.exe", "MZ nested"}, {"setup.EXE", "upper case"}});
    const auto prepared = prepare(archive);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().code, tavro::runtime::ErrorCode::binary_not_found_in_archive);
    EXPECT_EQ(folder_names(root.path()), std::vector<std::string>{download_folder.filename().string()});
}

// contained_entry_path turns an entry name into a relative path: backslashes count as separators,
// "." parts and repeated or trailing slashes vanish, and dots within a name such as "..name" are
// kept. Refused are empty or dot-only names, absolute and drive-led names, any ".." part even when
// it would stay inside, as in "dir/../x.exe", and a colon in the name.
TEST(ZipEntries, HaveAPlaceInsideTheFolder) {
    const std::pair<const char*, const char*> good[] = {
        {"setup.exe", "setup.exe"},
        {"dir/setup.exe", "dir/setup.exe"},
        {"./setup.exe", "setup.exe"},
        {"a//b", "a/b"},
        {"a\\b", "a/b"},
        {"dir/..name", "dir/..name"},
        {"dir/./name..", "dir/name.."},
        {"d/", "d"},
    };
    for (const auto& [name, place] : good) {
        const auto found = contained_entry_path(name);
        ASSERT_TRUE(found.has_value()) << name;
        EXPECT_EQ(found->generic_string(), place) << name;
    }
    for (const char* bad : {"", ".", "./", "./.", "/", "/etc/passwd", "\\temp\\x.exe", "../x.exe", "dir/../../x.exe",
                            "dir/../x.exe", "dir\\..\\..\\x.exe", "..", "C:\\x.exe", "C:x.exe", "setup.exe:stream"}) {
        EXPECT_FALSE(contained_entry_path(bad).has_value()) << bad;
    }
}

struct EscapeCase {
    const char* name;
    std::vector<ZipEntry> entries;
};

class ZipEscape : public ::testing::TestWithParam<EscapeCase> {};

// The safe entries come first: the whole archive is refused before any is
// written, and nothing lands beside the folder either.
TEST_P(ZipEscape, RefusesTheWholeArchive) {
    TempDir root;
    const auto folder = root.path() / "extract";
    std::filesystem::create_directory(folder);
    auto entries = GetParam().entries;
    // The harmless entry goes first, so an extractor that stopped only on reaching the bad entry
    // would leave it behind and fail the empty-folder check.
    entries.insert(entries.begin(), ZipEntry{"first.exe", "MZ first"});

    const auto extracted = extract_zip(make_zip(entries), folder);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error().code, tavro::runtime::ErrorCode::extract);
    EXPECT_TRUE(folder_names(folder).empty());
    EXPECT_EQ(folder_names(root.path()), std::vector<std::string>{"extract"});
}

// Every link case is refused, even link_inside, whose target is a file in the archive. The same
// holds for names that climb out, are absolute or drive-led, or reduce to the folder itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipEscape,
    ::testing::Values(
        EscapeCase{"climbing_name", {{"../escaped.exe", "MZ"}}},
        EscapeCase{"climbing_deeper", {{"dir/../../escaped.exe", "MZ"}}},
        EscapeCase{"absolute_name", {{"/tmp/escaped.exe", "MZ"}}}, EscapeCase{"drive_name", {{"C:/escaped.exe", "MZ"}}},
        EscapeCase{"absolute_link", {{"link", "/etc", Kind::symlink}}},
        EscapeCase{"climbing_link", {{"dir/link", "../../outside", Kind::symlink}}},
        EscapeCase{"link_inside", {{"bin/setup.exe", "MZ"}, {"dir/link", "../bin/setup.exe", Kind::symlink}}},
        // Each link stays inside by its own name; together they lead out.
        EscapeCase{"link_chain", {{"x/b", "..", Kind::symlink}, {"setup.exe", "x/b/../planted.exe", Kind::symlink}}},
        EscapeCase{"dot_file", {{".", "MZ"}}}, EscapeCase{"dot_link_to_folder", {{"./", "..", Kind::symlink}}},
        EscapeCase{"dot_folder", {{"./.", "", Kind::directory}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Non-ASCII entry names land as the same UTF-8 names, and find_extracted_installer finds the
// top-level .exe among them.
TEST(ZipExtract, WritesNamesBeyondAsciiAsTheirUtf8) {
    TempDir root;
    const auto folder = root.path() / path_from_utf8("\u00d6zt\u00fcrk");
    std::filesystem::create_directory(folder);
    const auto archive = make_zip({{"J\u00fcrgen/liesmich.txt", "lies"}, {"T\u00e4vro-setup.exe", "MZ"}});
    const auto extracted = extract_zip(archive, folder);
    ASSERT_TRUE(extracted.has_value()) << extracted.error().message;
    EXPECT_EQ(read_text(folder / path_from_utf8("J\u00fcrgen") / "liesmich.txt"), "lies");
    const auto found = find_extracted_installer(folder);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(path_to_utf8(found->file.filename()), "T\u00e4vro-setup.exe");
}

// The archive reader knows no special files in ZIP archives; one marked as
// such is never made.
TEST(ZipExtract, MakesNoSpecialFile) {
    TempDir root;
    const auto extracted = extract_zip(make_zip({{"pipe", "", Kind::fifo}}), root.path());
    // Refusing the archive also passes; if it is extracted, the entry must be an ordinary file,
    // not a pipe.
    if (!extracted) return;
    EXPECT_EQ(std::filesystem::symlink_status(root.path() / "pipe").type(), std::filesystem::file_type::regular);
}

// The same path first holds an archive with a climbing entry and is refused; rewritten with only
// the safe entry, it extracts into the same folder.
TEST(ZipExtract, ReadsAnArchiveFromItsFile) {
    TempDir root;
    const auto archive = root.path() / "u.zip";
    write_bytes(archive, make_zip({{"setup.exe", "MZ from the file"}, {"../x.exe", "MZ"}}));
    const auto folder = root.path() / "out";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(extract_zip_file(archive, folder).has_value());
    write_bytes(archive, make_zip({{"setup.exe", "MZ from the file"}}));
    ASSERT_TRUE(extract_zip_file(archive, folder).has_value());
    EXPECT_EQ(read_text(folder / "setup.exe"), "MZ from the file");
}

// A link planted in the target folder before extraction must not be followed: the entry under it
// is refused and the linked folder stays empty.
TEST(ZipExtract, DoesNotWriteThroughALinkInTheFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "the C++ library of MinGW-w64 makes no links";
#endif
    TempDir root;
    TempDir outside;
    const auto folder = root.path();
    std::filesystem::create_directory_symlink(outside.path(), folder / "planted");
    const auto archive = make_zip({{"planted/escaped.exe", "MZ"}});
    EXPECT_FALSE(extract_zip(archive, folder).has_value());
    EXPECT_TRUE(folder_names(outside.path()).empty());
}

TEST(ZipExtract, RefusesADamagedArchive) {
    TempDir root;
    auto archive = make_zip({{"setup.exe", std::string(4096, 'x')}});
    // Cutting the archive to half its size must make extraction fail.
    archive.resize(archive.size() / 2);
    EXPECT_FALSE(extract_zip(archive, root.path()).has_value());
}

// The installer that is started is a regular file of the folder itself,
// not whatever a link of that name leads to.
TEST(ExtractedInstaller, IsARegularFileOfTheFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "the C++ library of MinGW-w64 makes no links";
#endif
    TempDir root;
    TempDir outside;
    write_text(outside.path() / "planted.exe", "MZ planted");
    std::filesystem::create_symlink(outside.path() / "planted.exe", root.path() / "setup.exe");
    std::filesystem::create_directory(root.path() / "folder.exe");
    // A link named setup.exe and a folder named folder.exe are both skipped, leaving no installer
    // to find.
    const auto found = find_extracted_installer(root.path());
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().code, tavro::runtime::ErrorCode::binary_not_found_in_archive);
}

}  // namespace
