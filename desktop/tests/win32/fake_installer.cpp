// Stands in for an update installer: it records the command line it was
// started with in "command-line.txt" (UTF-8) beside itself, and ends.

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "tavro/runtime/win32/wide_text.hpp"

int main() {
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    const auto folder = std::filesystem::path(own).parent_path();
    const auto partial = folder / L"command-line.partial";
    {
        std::ofstream file(partial, std::ios::binary);
        file << tavro::runtime::win32::utf8_lossy(GetCommandLineW());
        if (!file) return 1;
    }
    const auto done = folder / L"command-line.txt";
    return MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
