// Child program of the process tests. TAVRO_PROBE_MODE says what it does:
//   arguments  records its command line and its arguments;
//   restart    restarts itself once, and the new process records as above.
// The record goes to the file TAVRO_PROBE_OUT: the command line, then each
// argument, all in UTF-8 and each ended by a NUL.

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/wide_text.hpp"
#include "wine_test_support.hpp"

namespace {

using namespace tavro::runtime;

bool record(const std::wstring& out) {
    const std::filesystem::path partial = out + L".partial";
    {
        std::ofstream file(partial, std::ios::binary);
        file << win32::utf8_lossy(GetCommandLineW()) << '\0';
        for (const auto& argument : win32::process_arguments()) file << argument << '\0';
        if (!file) return false;
    }
    return MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

int main() {
    const auto mode = win32::testing::variable(L"TAVRO_PROBE_MODE");
    const auto out = win32::testing::variable(L"TAVRO_PROBE_OUT");
    if (!mode || !out) return 2;
    if (*mode == L"restart" && win32::testing::variable(L"TAVRO_PROBE_GENERATION") != L"2") {
        SetEnvironmentVariableW(L"TAVRO_PROBE_GENERATION", L"2");
        win32::restart_process();
    }
    return record(*out) ? 0 : 3;
}
