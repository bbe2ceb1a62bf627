// The Downloads folder as the shell of Windows (here Wine's) reports it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "tavro/runtime/win32/platform_windows.hpp"
#include "wine_test_support.hpp"

namespace tavro::runtime::win32 {
namespace {

// Gives USERPROFILE with "Downloads" appended, or an empty path when the variable is unset, so the
// comparison then fails.
std::filesystem::path profile_downloads() {
    const auto profile = testing::variable(L"USERPROFILE");
    return profile ? std::filesystem::path(*profile) / L"Downloads" : std::filesystem::path();
}

TEST(DownloadsDir, IsTheUsersDownloadsFolder) {
    const auto folder = win32::downloads_dir();
    ASSERT_TRUE(folder) << folder.error().debug();
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
    EXPECT_EQ(*folder, profile_downloads());
    std::error_code error;
    // The error_code overload turns a missing or unreadable folder into false instead of an
    // exception.
    EXPECT_TRUE(std::filesystem::is_directory(*folder, error)) << folder->string();
}

// Points the user's Downloads folder somewhere else in the registry, and back
// again at the end of the scope. Only the registry value changes: no folder is
// moved, since Wine's user folders may be links to the user's real home.
class DownloadsRedirected {
public:
    // If the key cannot be opened for both reading and writing, key_ stays null, redirected()
    // stays false and the destructor does nothing.
    explicit DownloadsRedirected(const std::wstring& target) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        // The old value is read before the write so the destructor can restore it. When there was
        // none, the destructor deletes the value instead.
        earlier_ = read();
        redirected_ = write(target);
    }
    ~DownloadsRedirected() {
        if (key_ == nullptr) return;
        if (earlier_) {
            write(*earlier_);
        } else {
            RegDeleteValueW(key_, value_name);
        }
        RegCloseKey(key_);
    }
    DownloadsRedirected(const DownloadsRedirected&) = delete;
    DownloadsRedirected& operator=(const DownloadsRedirected&) = delete;
    [[nodiscard]] bool redirected() const { return redirected_; }

private:
    static constexpr const wchar_t* key_path =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* value_name = L"{374DE290-123F-4565-9164-39C4925E467B}";

    // Two calls: the first gets the size in bytes, terminator included, and the second fills a
    // buffer of that size. RRF_NOEXPAND keeps %VAR% references as written, so they are restored
    // unexpanded.
    [[nodiscard]] std::optional<std::wstring> read() const {
        DWORD bytes = 0;
        if (RegGetValueW(key_, nullptr, value_name, RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                         nullptr, &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::wstring value(bytes / sizeof(wchar_t), L'\0');
        if (RegGetValueW(key_, nullptr, value_name, RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                         value.data(), &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Cuts the terminating null and anything after it.
        value.resize(wcsnlen(value.c_str(), value.size()));
        return value;
    }

    bool write(const std::wstring& value) const {
        // The byte count includes the terminating null. REG_EXPAND_SZ lets %USERPROFILE% in the
        // target expand when the value is read.
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key_, value_name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              bytes) == ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
    std::optional<std::wstring> earlier_;
    bool redirected_ = false;
};

// Changes the registry of the Wine prefix, so only in a scratch prefix.
TEST(DownloadsDir, FailsWhenTheFolderDoesNotExist) {
    // Without this variable the test skips, leaving the usual prefix untouched.
    if (std::getenv("TAVRO_WINE_SCRATCH_PREFIX") == nullptr)
        GTEST_SKIP() << "runs in the scratch prefix of scripts/test-windows";
    // The process id makes a name that is unlikely to exist.
    const DownloadsRedirected redirect(L"%USERPROFILE%\\tavro-no-such-folder-" +
                                       std::to_wstring(GetCurrentProcessId()));
    ASSERT_TRUE(redirect.redirected());
    const auto folder = win32::downloads_dir();
    // The streamed folder->string() is evaluated only if the assertion fails, that is, when a
    // folder was returned.
    ASSERT_FALSE(folder) << folder->string();
    EXPECT_EQ(folder.error().code, ErrorCode::not_found);
    // The message must carry the system's error code in hexadecimal.
    EXPECT_NE(folder.error().message.find("code 0x"), std::string::npos) << folder.error().message;
}

}  // namespace
}  // namespace tavro::runtime::win32
