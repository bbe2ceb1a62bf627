// Starting an update installer through the shell: a stand-in installer that
// records its command line is started the way the updater starts an NSIS
// installer, and must see exactly the parameters it was given.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/runtime/updater/installer_command.hpp"
#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/wide_text.hpp"
#include "wine_test_support.hpp"

namespace tavro::runtime::win32 {
namespace {

// GetModuleFileNameW returns the number of characters it copied, without the closing NUL, so the
// resize trims the buffer to this program's path. On failure it returns 0, which leaves an empty
// path, and the result is then just the name.
std::filesystem::path beside_this_program(const wchar_t* name) {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return std::filesystem::path(own).parent_path() / name;
}

// Splits a UTF-8 command line with the Windows rules of CommandLineToArgvW and gives each piece
// back in UTF-8. If the split fails, the null array stops the loop at once and the result is
// empty.
std::vector<std::string> split_command_line(const std::string& line) {
    int count = 0;
    const ArgumentVector arguments(CommandLineToArgvW(utf16(line).c_str(), &count));
    std::vector<std::string> result;
    for (int i = 0; arguments && i < count; ++i) result.push_back(utf8_lossy(arguments.get()[i]));
    return result;
}

// One start case: what names it, and parameters is the exact string installer_command must build
// from program_arguments.
struct InstallerCase {
    const char* what;
    std::vector<std::string> program_arguments;  // of the running program, passed on to the installer
    std::string parameters;                      // as the updater builds them
};

// Holds no state of its own; it only lets each InstallerCase run as its own test.
class InstallerStart : public ::testing::TestWithParam<InstallerCase> {};

TEST_P(InstallerStart, TheInstallerSeesExactlyItsParameters) {
    const auto& c = GetParam();
    const testing::ScratchFolder folder(L"tavro installer");
    const auto installer = folder.path() / L"Tavro-0.2.0-installer.exe";
    std::filesystem::copy_file(beside_this_program(L"win32_fake_installer.exe"), installer);

    // NSIS in passive mode with the case's arguments. The last argument is the system root, which
    // the MSI test below gives and this one leaves empty.
    const auto command = updater::installer_command(
        updater::InstallerKind::nsis, installer, updater::InstallMode::passive, c.program_arguments, {}, std::nullopt);
    EXPECT_EQ(command.file, installer);
    EXPECT_EQ(command.parameters, c.parameters);

    // On failure the assertion shows the error's debug text.
    const auto started = win32::start_installer(command.file, command.parameters);
    ASSERT_TRUE(started) << started.error().debug();
    const auto recorded = testing::wait_for_text(folder.path() / L"command-line.txt");
    ASSERT_TRUE(recorded) << "the installer did not start";
    const auto& line = *recorded;

    // The parameters must arrive verbatim after one space, not merely split to the same pieces.
    // For "no arguments" the line must end in " /P /UPDATE /R /ARGS".
    EXPECT_TRUE(line.ends_with(" " + c.parameters)) << line;
    auto seen = split_command_line(line);
    ASSERT_FALSE(seen.empty());
    // The first piece is the program Windows started, which must be the copied installer.
    EXPECT_EQ(std::filesystem::path(utf16(seen.front())), installer);
    seen.erase(seen.begin());
    // Splitting and comparing with the NSIS switches plus the original arguments proves the
    // quoting round-trips.
    std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
    expected.insert(expected.end(), c.program_arguments.begin(), c.program_arguments.end());
    EXPECT_EQ(seen, expected);
}

// The quoting rules under test are these. An argument with a space is wrapped in quotes. A
// backslash before the closing quote is doubled, so "C:\Some Folder\" is written as ...Folder\\"
// and splits back to a single backslash. An inner double quote is written as \".
INSTANTIATE_TEST_SUITE_P(NsisParameters, InstallerStart,
                         ::testing::Values(InstallerCase{"no arguments", {}, "/P /UPDATE /R /ARGS"},
                                           InstallerCase{"one argument with a space",
                                                         {"C:\\Users\\Some One\\report.pdf"},
                                                         "/P /UPDATE /R /ARGS \"C:\\Users\\Some One\\report.pdf\""},
                                           InstallerCase{"a quoted argument ending in a backslash",
                                                         {"C:\\Some Folder\\"},
                                                         "/P /UPDATE /R /ARGS \"C:\\Some Folder\\\\\""},
                                           InstallerCase{"an argument with a double quote",
                                                         {"say \"hi\""},
                                                         "/P /UPDATE /R /ARGS \"say \\\"hi\\\"\""}),
                         [](const auto& info) { return testing::case_name(info.param.what); });

// Windows error 2 is the file-not-found code. The failure must carry the os error code and a
// message beginning "code 2: ".
TEST(InstallerStartFailure, CarriesTheWindowsErrorOfAMissingFile) {
    const testing::ScratchFolder folder(L"tavro installer");
    const auto started = win32::start_installer(folder.path() / L"missing-installer.exe", "/P /UPDATE /R /ARGS");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, ErrorCode::os);
    EXPECT_TRUE(started.error().message.starts_with("code 2: ")) << started.error().message;
}

// For MSI, the file must be msiexec.exe under the System32 folder of the root text passed in, and
// it must exist in the prefix. The error_code overload returns false instead of throwing.
TEST(MsiInstallerCommand, StartsMsiexecOfTheSystemRoot) {
    const auto root = testing::variable(L"SYSTEMROOT");
    ASSERT_TRUE(root) << "Windows sets SYSTEMROOT";
    const auto root_text = utf8_lossy(*root);
    const auto command = updater::installer_command(updater::InstallerKind::msi, L"C:\\update.msi",
                                                    updater::InstallMode::passive, {}, {}, root_text);
    EXPECT_EQ(command.file, std::filesystem::path(*root) / L"System32" / L"msiexec.exe");
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_regular_file(command.file, error)) << utf8_lossy(command.file.native());
}

}  // namespace
}  // namespace tavro::runtime::win32
