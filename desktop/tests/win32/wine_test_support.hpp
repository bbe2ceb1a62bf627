#pragma once

// Helpers of the Windows tests: scratch folders, files, child processes.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tavro/runtime/win32/handles.hpp"

namespace tavro::runtime::win32::testing {

// A test name made of the words of a description: "a last piece" → "ALastPiece".
inline std::string case_name(std::string_view description) {
    std::string name;
    bool word_start = true;
    for (const char c : description) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            word_start = word_start || c == ' ' || c == '-';
            continue;
        }
        name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        word_start = false;
    }
    return name;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(std::wstring_view prefix) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                (std::wstring(prefix) + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(stamp));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Waits for a file that another process writes and then renames into place;
// gives up after a generous bound so that a broken start fails the test
// instead of hanging it.
inline bool wait_for_file(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 1500; ++attempt) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The text of a file that another program writes, once it is there and can be
// read (under load Wine may show the name a moment before the file opens);
// nothing when it is still not after 30 s.
inline std::optional<std::string> wait_for_text(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 1500; ++attempt) {
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.is_open() && !text.empty()) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Runs a command line to its end; its exit code, or nothing when it did not start.
inline std::optional<DWORD> run_to_end(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return std::nullopt;
    }
    const KernelHandle process(started.hProcess);
    const KernelHandle thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
    return code;
}

// The value of an environment variable of this process, or nothing.
inline std::optional<std::wstring> variable(const std::wstring& name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    value.resize(length);
    return value;
}

// Sets an environment variable of this process (inherited by its children)
// and gives it back its earlier value at the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(std::wstring name, const std::optional<std::wstring>& value)
        : name_(std::move(name)), earlier_(variable(name_)) {
        SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), earlier_ ? earlier_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> earlier_;
};

}  // namespace tavro::runtime::win32::testing
