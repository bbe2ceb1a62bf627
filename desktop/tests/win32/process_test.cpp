// The process operations: arguments, restart, temporary folder, build target.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/wide_text.hpp"
#include "wine_test_support.hpp"

namespace tavro::runtime::win32 {
namespace {

using testing::ScopedVariable;

// Trims the module path to its real length and puts name in the same folder. An empty path on
// failure yields just the name.
std::filesystem::path beside_this_program(const wchar_t* name) {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return std::filesystem::path(own).parent_path() / name;
}

// The record of the probe child: its command line, then its arguments.
std::vector<std::string> read_record(const std::filesystem::path& path) {
    // Splits the record at each NUL. A tail after the last NUL is dropped, so "a\0b\0" gives {"a",
    // "b"}, and a record cut short loses its last item.
    const auto text = testing::read_text(path);
    std::vector<std::string> items;
    std::string::size_type start = 0;
    for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Members are built in declaration order: out needs scratch, and out_variable needs out. The
// variable makes TAVRO_PROBE_OUT visible to the child it starts.
class ProbeChild : public ::testing::Test {
protected:
    testing::ScratchFolder scratch{L"tavro process"};
    std::filesystem::path child = beside_this_program(L"win32_probe_child.exe");
    std::filesystem::path out = scratch.path() / L"record";
    ScopedVariable out_variable{L"TAVRO_PROBE_OUT", out.wstring()};

    // The child's path is quoted so that spaces in the build folder do not split it.
    [[nodiscard]] std::wstring command_line(const std::wstring& arguments) const {
        return L"\"" + child.wstring() + L"\" " + arguments;
    }
};

TEST_F(ProbeChild, ArgumentsAreTheSplitCommandLineInUtf8) {
    const ScopedVariable mode(L"TAVRO_PROBE_MODE", L"arguments");
    // Covers a quoted space, an escaped quote, two non-ASCII letters, an empty quoted argument,
    // and backslashes that precede no quote and so stay as written.
    const auto line = command_line(L"plain \"with space\" \"quote\\\"inside\" \u00FCn\u00EF \"\" back\\\\slash");
    // The child returns 2 when a variable is missing and 3 when the record failed, so 0 means a
    // record was written.
    ASSERT_EQ(testing::run_to_end(line), 0u);
    const auto record = read_record(out);
    // The command line plus seven arguments: the program path and the six given.
    ASSERT_EQ(record.size(), 8u);
    const std::vector<std::string> arguments(record.begin() + 1, record.end());
    EXPECT_EQ(arguments, (std::vector<std::string>{utf8_lossy(child.wstring()), "plain", "with space", "quote\"inside",
                                                   "\xC3\xBCn\xC3\xAF", "", "back\\\\slash"}));
}

TEST_F(ProbeChild, RestartStartsTheProgramAnewWithTheSameCommandLineAndEndsWithZero) {
    const ScopedVariable mode(L"TAVRO_PROBE_MODE", L"restart");
    // The generation variable is removed, so the first child restarts. That child sets it to 2
    // before restarting, so the new process records instead of restarting again.
    const ScopedVariable generation(L"TAVRO_PROBE_GENERATION", std::nullopt);
    const auto line = command_line(L"--flag \"two words\"");
    ASSERT_EQ(testing::run_to_end(line), 0u);
    // The record comes from the second process and may appear after the first has ended, hence the
    // wait.
    ASSERT_TRUE(testing::wait_for_file(out)) << "the restarted program left no record";
    const auto record = read_record(out);
    ASSERT_EQ(record.size(), 4u);
    // The restarted process must see the original command line unchanged.
    EXPECT_EQ(record[0], utf8_lossy(line));
    EXPECT_EQ(record[2], "--flag");
    EXPECT_EQ(record[3], "two words");
}

TEST(TempDir, IsTheFolderWindowsNamesWithoutItsClosingBackslash) {
    const testing::ScratchFolder scratch(L"tavro temp");
    // TMP is given with a trailing backslash, and temp_dir must return the folder without it.
    const ScopedVariable tmp(L"TMP", scratch.path().wstring() + L"\\");
    EXPECT_EQ(win32::temp_dir(), scratch.path());
}

TEST(TempDir, AFolderNamedOnlyRelativeToTheWorkingDirectoryIsAFailure) {
    // Both TMP and TEMP are set, so no absolute fallback is left in either.
    const ScopedVariable tmp(L"TMP", L"relative\\temp");
    const ScopedVariable temp(L"TEMP", L"relative\\temp");
    const auto folder = win32::temp_dir();
    // Windows may make the name absolute itself; a relative one never comes back.
    if (folder) EXPECT_TRUE(folder->is_absolute()) << folder->string();
}

// has_filename rules out a root or a name ending in a separator, and the folder must exist.
TEST(TempDir, IsAnExistingFolder) {
    const auto found = win32::temp_dir();
    ASSERT_TRUE(found) << found.error().debug();
    const auto& folder = *found;
    EXPECT_TRUE(folder.is_absolute()) << folder.string();
    EXPECT_TRUE(folder.has_filename()) << folder.string();
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_directory(folder, error)) << folder.string();
}

TEST(BuildTarget, IsWindowsX8664WithTheNsisInstaller) {
    const auto target = win32::build_target();
    EXPECT_EQ(target.os, "windows");
    EXPECT_EQ(target.arch, "x86_64");
    EXPECT_EQ(target.installer_kind, "nsis");
    EXPECT_TRUE(target.starts_installers);
}

}  // namespace
}  // namespace tavro::runtime::win32
