#pragma once

// Error values made from Windows error codes.

#include <windows.h>

#include <string>
#include <string_view>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::win32 {

// The system's own text for a Win32 error code or an HRESULT, without the
// trailing line break; empty when Windows has none.
std::string system_message(DWORD code);

// Kind "Os", message "code <n>: <system text>".
Error os_error(DWORD code);

// Code `code`, message "<what> (code 0x<hresult>: <system text>)".
Error hresult_error(ErrorCode code, std::string_view what, HRESULT result);

}  // namespace tavro::runtime::win32
