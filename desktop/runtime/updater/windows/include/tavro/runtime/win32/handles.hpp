/*
 * RAII owners for Windows handles and allocations. Owned<Handle, release> is a unique_ptr over the
 * type the handle points to, with a deleter that calls release. Each alias binds one handle kind
 * to its release function.
 */
#pragma once

// Owners of the Windows handles and allocations the back-end uses.

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <type_traits>

namespace tavro::runtime::win32 {

template <class Handle, auto release>
struct Releaser {
    // Only null counts as empty. A handle holding INVALID_HANDLE_VALUE is not null and would be
    // passed to release.
    void operator()(Handle handle) const noexcept {
        if (handle != nullptr) release(handle);
    }
};

template <class Handle, auto release>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Releaser<Handle, release>>;

inline void close_handle(HANDLE handle) noexcept { CloseHandle(handle); }
inline void destroy_icon(HICON icon) noexcept { DestroyIcon(icon); }
inline void delete_bitmap(HBITMAP bitmap) noexcept { DeleteObject(bitmap); }
inline void delete_dc(HDC dc) noexcept { DeleteDC(dc); }
inline void local_free(LPWSTR* memory) noexcept { LocalFree(memory); }
inline void co_task_mem_free(PWSTR memory) noexcept { CoTaskMemFree(memory); }

using KernelHandle = Owned<HANDLE, close_handle>;
using IconHandle = Owned<HICON, destroy_icon>;
using BitmapHandle = Owned<HBITMAP, delete_bitmap>;
using MemoryDc = Owned<HDC, delete_dc>;
using ArgumentVector = Owned<LPWSTR*, local_free>;
using CoTaskText = Owned<PWSTR, co_task_mem_free>;

}  // namespace tavro::runtime::win32
