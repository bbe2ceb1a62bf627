// Platform operations around the running process: its arguments, its restart,
// the temporary folder, sleeping and the build target.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "tavro/runtime/win32/wide_text.hpp"

namespace tavro::runtime::win32 {
namespace {

// The full path of the running executable.
std::wstring own_module_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Starts the running executable anew with the command line of this process.
bool start_copy_of_self() {
    const std::wstring module = own_module_path();
    if (module.empty()) return false;
    std::wstring command_line = GetCommandLineW();  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(module.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return false;
    }
    const win32::KernelHandle process(started.hProcess);
    const win32::KernelHandle thread(started.hThread);
    return true;
}

}  // namespace

std::vector<std::string> process_arguments() {
    int count = 0;
    const win32::ArgumentVector arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!arguments) return {};
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) result.push_back(win32::utf8_lossy(arguments.get()[i]));
    return result;
}

// Like the exec of other systems, nothing of this process is cleaned up: the
// new one takes over at once. When it cannot be started, the process still
// ends, with exit code 1.
void restart_process() {
    std::fflush(nullptr);
    const bool started = start_copy_of_self();
    std::_Exit(started ? 0 : 1);
}

// GetTempPathW's folder, without the closing backslash. A folder that Windows
// cannot name, or names only relative to the working directory, is a failure:
// the installer's folder must never land wherever the program happens to run.
Result<std::filesystem::path> temp_dir() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length >= folder.size()) {
        folder.resize(length);
        length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    }
    if (length == 0 || length >= folder.size()) {
        return std::unexpected(Error{ErrorCode::temp_dir, "Windows names no temporary folder"});
    }
    folder.resize(length);
    std::filesystem::path path(folder);
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    if (!path.is_absolute())
        return std::unexpected(Error{ErrorCode::temp_dir, "the temporary folder is not an absolute path"});
    return path;
}

BuildTarget build_target() {
#if defined(__x86_64__)
    return {"windows", "x86_64", "nsis", true};
#elif defined(__aarch64__)
    return {"windows", "aarch64", "nsis", true};
#else
    return {"windows", "x86", "nsis", true};
#endif
}

}  // namespace tavro::runtime::win32
