/*
 * Turns Windows error codes and HRESULTs into runtime Errors whose text pairs the number with the
 * system's message for it, read as wide text through FormatMessageW and converted to UTF-8.
 */
#include "tavro/runtime/win32/windows_error.hpp"

#include <cstdio>

#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/wide_text.hpp"

namespace tavro::runtime::win32 {
namespace {

void local_free_text(LPWSTR text) noexcept { LocalFree(text); }
using LocalText = Owned<LPWSTR, local_free_text>;

std::string hex(HRESULT result) {
    char text[11];
    // Ten characters plus the NUL, so 42 prints as 0x0000002A.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

std::string system_message(DWORD code) {
    LPWSTR raw = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    // Taken into ownership before the check, so the buffer goes to LocalFree on each way out.
    const LocalText owned(raw);
    if (length == 0 || raw == nullptr) return {};
    std::wstring_view text(raw, length);
    // Trailing CR, LF and spaces are cut, so "text.\r\n" ends as "text."; a code with no message
    // gives an empty string.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    return utf8_lossy(text);
}

Error os_error(DWORD code) {
    return Error{ErrorCode::os, "code " + std::to_string(code) + ": " + system_message(code)};
}

Error hresult_error(ErrorCode code, std::string_view what, HRESULT result) {
    return Error{code,
                 std::string(what) + " (code " + hex(result) + ": " + system_message(static_cast<DWORD>(result)) + ")"};
}

}  // namespace tavro::runtime::win32
