#include <gtest/gtest.h>

#include <regex>

#include "tavro/runtime/updater/installer_files.hpp"
#include "tavro/runtime/updater/installer_kind.hpp"
#include "tavro/runtime/updater/zip_extract.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace {

using namespace tavro::runtime::updater;
using namespace tavro::updater_test;
using Kind = ZipEntry::Kind;

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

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

TEST(InstallerFiles, AreNamedByApplicationAndVersion) {
    EXPECT_EQ(installer_file_name("Tavro", "0.2.0-rc.1", InstallerKind::nsis), "Tavro-0.2.0-rc.1-installer.exe");
    EXPECT_EQ(installer_file_name("Tavro", "0.2.0", InstallerKind::msi), "Tavro-0.2.0-installer.msi");
}

TEST(InstallerFiles, GoIntoANewPrivateFolderEachTime) {
    TempDir root;
    const auto first = create_update_folder(root.path(), "Tavro", "0.2.0+7");
    const auto second = create_update_folder(root.path(), "Tavro", "0.2.0+7");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), root.path());
    EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex(R"(Tavro-0\.2\.0\+7-updater-[A-Za-z0-9]{6})")));
    EXPECT_EQ(std::filesystem::status(*first).permissions(), std::filesystem::perms::owner_all);
}

TEST(InstallerFiles, FailWhenTheFolderCannotBeMade) {
    TempDir root;
    EXPECT_FALSE(create_update_folder(root.path() / "missing", "Tavro", "0.2.0").has_value());
}

TEST(PrepareInstaller, WritesAnExecutableUnderItsName) {
    TempDir root;
    const auto executable = bytes({'M', 'Z', 1, 2, 3});
    const auto prepared = prepare_installer(executable, root.path(), "Tavro", "0.2.0");
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(prepared->kind, InstallerKind::nsis);
    EXPECT_EQ(prepared->file.filename(), "Tavro-0.2.0-installer.exe");
    EXPECT_EQ(prepared->file.parent_path(), prepared->folder);
    EXPECT_EQ(read_bytes(prepared->file), executable);
}

TEST(PrepareInstaller, WritesAPackageUnderItsName) {
    TempDir root;
    const auto package = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 9});
    const auto prepared = prepare_installer(package, root.path(), "Tavro", "0.2.0");
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->kind, InstallerKind::msi);
    EXPECT_EQ(prepared->file.filename(), "Tavro-0.2.0-installer.msi");
    EXPECT_EQ(read_bytes(prepared->file), package);
}

TEST(PrepareInstaller, WritesNothingForAnUnknownFile) {
    TempDir root;
    EXPECT_FALSE(prepare_installer(bytes_of("<html>"), root.path(), "Tavro", "0.2.0").has_value());
    EXPECT_TRUE(folder_names(root.path()).empty());
}

TEST(PrepareInstaller, StartsTheFirstInstallerOfAnArchive) {
    TempDir root;
    const auto archive = make_zip({{"docs", "", Kind::directory},
                                   {"docs/readme.txt", "read me"},
                                   {"Tavro_0.2.0_x64-setup.exe", "MZ setup"},
                                   {"notes.EXE", "not exactly exe"}});
    const auto prepared = prepare_installer(archive, root.path(), "Tavro", "0.2.0");
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    EXPECT_EQ(prepared->kind, InstallerKind::nsis);
    EXPECT_EQ(prepared->file, prepared->folder / "Tavro_0.2.0_x64-setup.exe");
    EXPECT_EQ(read_text(prepared->file), "MZ setup");
    EXPECT_EQ(read_text(prepared->folder / "docs" / "readme.txt"), "read me");
}

TEST(PrepareInstaller, TakesAnMsiFromAnArchive) {
    TempDir root;
    const auto prepared = prepare_installer(make_zip({{"Tavro.msi", "package"}}), root.path(), "Tavro", "0.2.0");
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->kind, InstallerKind::msi);
    EXPECT_EQ(prepared->file.filename(), "Tavro.msi");
}

TEST(PrepareInstaller, FailsForAnArchiveWithoutInstallerAndLeavesNothing) {
    TempDir root;
    const auto archive =
        make_zip({{"setup.exe.txt", "x"}, {"sub/inner.exe", "MZ nested"}, {"setup.EXE", "upper case"}});
    const auto prepared = prepare_installer(archive, root.path(), "Tavro", "0.2.0");
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().kind, "BinaryNotFoundInArchive");
    EXPECT_TRUE(folder_names(root.path()).empty());
}

TEST(ZipEntries, StayInsideTheFolder) {
    for (const char* good : {"setup.exe", "dir/setup.exe", "./setup.exe", "a//b", "dir/..name", "dir/name.."}) {
        EXPECT_TRUE(is_contained_entry_path(good)) << good;
    }
    for (const char* bad : {"", "/", "/etc/passwd", "\\temp\\x.exe", "../x.exe", "dir/../../x.exe",
                            "dir\\..\\..\\x.exe", "..", "C:\\x.exe", "C:x.exe", "setup.exe:stream"}) {
        EXPECT_FALSE(is_contained_entry_path(bad)) << bad;
    }
}

struct EscapeCase {
    const char* name;
    std::vector<ZipEntry> entries;
};

class ZipEscape : public ::testing::TestWithParam<EscapeCase> {};

// The safe entries come first: the whole archive is refused before any is written.
TEST_P(ZipEscape, RefusesTheWholeArchive) {
    TempDir root;
    const auto folder = root.path() / "extract";
    std::filesystem::create_directory(folder);
    auto entries = GetParam().entries;
    entries.insert(entries.begin(), ZipEntry{"first.exe", "MZ first"});

    const auto extracted = extract_zip(make_zip(entries), folder);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error().kind, "Extract");
    EXPECT_TRUE(folder_names(folder).empty());
    EXPECT_EQ(folder_names(root.path()), std::vector<std::string>{"extract"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipEscape,
                         ::testing::Values(EscapeCase{"climbing_name", {{"../escaped.exe", "MZ"}}},
                                           EscapeCase{"climbing_deeper", {{"dir/../../escaped.exe", "MZ"}}},
                                           EscapeCase{"absolute_name", {{"/tmp/escaped.exe", "MZ"}}},
                                           EscapeCase{"absolute_link", {{"link", "/etc", Kind::symlink}}},
                                           EscapeCase{"climbing_link", {{"dir/link", "../../outside", Kind::symlink}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipExtract, KeepsLinksThatStayInside) {
    TempDir root;
    const auto archive = make_zip({{"bin/setup.exe", "MZ"}, {"dir/link", "../bin/setup.exe", Kind::symlink}});
    ASSERT_TRUE(extract_zip(archive, root.path()).has_value());
    EXPECT_EQ(std::filesystem::read_symlink(root.path() / "dir" / "link"), "../bin/setup.exe");
}

TEST(ZipExtract, DoesNotWriteThroughALinkInTheFolder) {
    TempDir root;
    TempDir outside;
    const auto folder = root.path();
    // The link itself stays inside; a later entry tries to write through it.
    std::filesystem::create_directory_symlink(outside.path(), folder / "planted");
    const auto archive = make_zip({{"planted/escaped.exe", "MZ"}});
    EXPECT_FALSE(extract_zip(archive, folder).has_value());
    EXPECT_TRUE(folder_names(outside.path()).empty());
}

TEST(ZipExtract, RefusesADamagedArchive) {
    TempDir root;
    auto archive = make_zip({{"setup.exe", std::string(4096, 'x')}});
    archive.resize(archive.size() / 2);
    EXPECT_FALSE(extract_zip(archive, root.path()).has_value());
}

}  // namespace
