// The proxy of the user's Internet settings on Windows: a named proxy with its
// bypass list, or what automatic detection (WPAD) or the configured proxy
// script chooses for the address. The system's choice is final: a direct
// connection also overrides any proxy variable of the environment.

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <utility>

#include "tavro/runtime/updater/endpoint_url.hpp"
#include "tavro/runtime/updater/system_proxy.hpp"
#include "tavro/runtime/win32/proxy_lists.hpp"
#include "tavro/runtime/win32/wide_text.hpp"

namespace tavro::runtime::updater {
namespace {

// Owns a string that WinHTTP allocated and frees it with GlobalFree. It is move-only, and a
// moved-from object holds null.
struct GlobalText {
    LPWSTR text = nullptr;
    GlobalText() = default;
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    // This move constructor lets UserSettings be moved into the std::optional that user_settings
    // returns.
    GlobalText(GlobalText&& other) noexcept : text(std::exchange(other.text, nullptr)) {}
    GlobalText& operator=(GlobalText&&) = delete;
    ~GlobalText() {
        if (text) GlobalFree(text);
    }
    // Null gives an empty string. Invalid UTF-16 becomes U+FFFD rather than failing.
    [[nodiscard]] std::string utf8() const { return text ? win32::utf8_lossy(text) : std::string{}; }
};

// Owning copies of the fields of WINHTTP_CURRENT_USER_IE_PROXY_CONFIG.
struct UserSettings {
    BOOL auto_detect = FALSE;
    GlobalText auto_config_url;
    GlobalText proxy;
    GlobalText bypass;
};

struct SessionClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Session = std::unique_ptr<void, SessionClose>;

std::optional<UserSettings> user_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    // Failing to read the settings gives nothing, which system_proxy_for turns into a direct
    // connection.
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    UserSettings settings;
    settings.auto_detect = config.fAutoDetect;
    // Ownership is taken at once, so all three strings are freed on every later path.
    settings.auto_config_url.text = config.lpszAutoConfigUrl;
    settings.proxy.text = config.lpszProxy;
    settings.bypass.text = config.lpszProxyBypass;
    return settings;
}

std::string named_proxy(const std::string& url, const std::string& list, const std::string& bypass) {
    const auto address = parse_url(url);
    if (!address) return proxy_from_list(list, {}).value_or(std::string{});
    if (bypasses_proxy(bypass, address->host)) return {};
    return proxy_from_list(list, address->scheme).value_or(std::string{});
}

// What the proxy script, or automatic detection, chooses; nothing when neither
// gives an answer (the named settings then apply).
std::optional<std::string> scripted_proxy(const std::string& url, const UserSettings& settings) {
    // WinHttpGetProxyForUrl needs a session handle. This one uses no proxy of its own.
    const Session session(
        WinHttpOpen(L"Tavro", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.fAutoLogonIfChallenged = TRUE;
    if (settings.auto_config_url.text) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.auto_config_url.text;
    }
    if (settings.auto_detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        // Automatic detection tries both DHCP and DNS lookups.
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    const std::wstring wide_url = win32::utf16(url);
    WINHTTP_PROXY_INFO info{};
    // If no script or detection gives an answer, the result is nothing and the named settings
    // apply.
    if (!WinHttpGetProxyForUrl(session.get(), wide_url.c_str(), &options, &info)) return std::nullopt;
    // Ownership is taken before the access type is checked, so both strings are freed on either
    // path.
    GlobalText proxy, bypass;
    proxy.text = info.lpszProxy;
    bypass.text = info.lpszProxyBypass;
    // A direct answer from the script is an empty string, not nothing. It is therefore final and
    // overrides the named settings.
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::string{};
    // The script's answer is a proxy list with its own bypass entries, read like the named
    // settings.
    return named_proxy(url, proxy.utf8(), bypass.utf8());
}

}  // namespace

// Each path returns a value, and an empty string means a direct connection.
std::optional<std::string> system_proxy_for(const std::string& url) {
    const auto settings = user_settings();
    if (!settings) return std::string{};
    // The script and detection are asked only when enabled. Any answer from them wins; otherwise
    // the named proxy and its bypass list decide.
    if (settings->auto_detect || settings->auto_config_url.text) {
        if (auto chosen = scripted_proxy(url, *settings)) return chosen;
    }
    return named_proxy(url, settings->proxy.utf8(), settings->bypass.utf8());
}

}  // namespace tavro::runtime::updater
