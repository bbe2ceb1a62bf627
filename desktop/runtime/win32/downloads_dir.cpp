// The user's Downloads folder as the shell knows it.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/windows_error.hpp"

namespace tavro::runtime::win32 {

// No flags and no user token: the call fails when the folder is not defined,
// does not exist or cannot be reached.
Result<std::filesystem::path> downloads_dir() {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &raw);
    const win32::CoTaskText owned(raw);
    if (FAILED(result) || raw == nullptr) {
        return std::unexpected(win32::hresult_error(ErrorCode::not_found, "no Downloads folder is known", result));
    }
    return std::filesystem::path(raw);
}

}  // namespace tavro::runtime::win32
