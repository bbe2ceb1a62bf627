// Starting a downloaded installer through the shell.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/wide_text.hpp"
#include "tavro/runtime/win32/windows_error.hpp"

namespace tavro::runtime::win32 {
namespace {

// COM on the calling thread for as long as the shell call runs, as the shell
// asks of its callers; a thread that already has COM keeps its own.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

}  // namespace

// No owner window, the verb "open", no working folder, SW_SHOW. A result above
// 32 means the installer has started.
Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) {
    const std::wstring wide_parameters = win32::utf16(parameters);
    const ComScope com;
    SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW));
    if (result > 32) return {};
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS) return std::unexpected(win32::os_error(code));
    return std::unexpected(Error{ErrorCode::os, "the shell did not start " + win32::utf8_lossy(file.native()) +
                                                    " (result " + std::to_string(result) + ")"});
}

}  // namespace tavro::runtime::win32
