// The Windows program itself, started under Wine: its icon and version
// resources as Windows reads them, and a start that ends, for want of the
// Windows web view, with the report on standard error and exit code 101.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/wide_text.hpp"

namespace tavro::runtime::win32 {
namespace {

const std::wstring program = utf16(TAVRO_PROGRAM);

struct ModuleFree {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

struct Finished {
    DWORD exit_code = 0;
    std::string standard_error;
};

// Runs the program with its standard error in a pipe, to its end.
std::optional<Finished> run_program() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
    const KernelHandle reader(read_end);
    KernelHandle writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command_line = L"\"" + program + L"\"";
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started))
        return std::nullopt;
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    writer.reset();
    // Read until the program has ended, not until the pipe closes: Wine's
    // desktop process, which the program's first window call may start,
    // inherits the pipe's write end and keeps it open.
    Finished finished;
    const auto take_waiting = [&] {
        DWORD waiting = 0;
        char buffer[4096];
        DWORD got = 0;
        while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
               ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            finished.standard_error.append(buffer, got);
        }
    };
    while (WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT) take_waiting();
    take_waiting();
    GetExitCodeProcess(process.get(), &finished.exit_code);
    return finished;
}

std::wstring version_text(const std::vector<BYTE>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(Program, CarriesItsVersionBlock) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 1));  // .1.0
    EXPECT_EQ(version_text(block, L"ProductVersion"), L"0.1.1");
    EXPECT_EQ(version_text(block, L"ProductName"), utf16(TAVRO_PRODUCT_NAME));
}

TEST(Program, CarriesItsIconGroupAtTheLargeIconSize) {
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree> module(
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module);
    const IconHandle icon(
        static_cast<HICON>(LoadImageW(module.get(), MAKEINTRESOURCEW(32512), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)));
    EXPECT_TRUE(icon);
}

TEST(Program, EndsWithTheWebViewErrorAndExitCode101) {
    const auto finished = run_program();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->exit_code, 101u) << finished->standard_error;
    EXPECT_NE(finished->standard_error.find("error while running the application: "), std::string::npos)
        << finished->standard_error;
    EXPECT_NE(finished->standard_error.find("the Windows web view is not available in this build"), std::string::npos)
        << finished->standard_error;
    // The application context was built: its failure line is not there.
    EXPECT_EQ(finished->standard_error.find("application context failed"), std::string::npos)
        << finished->standard_error;
}

}  // namespace
}  // namespace tavro::runtime::win32
