#include "tavro/downloads.hpp"

#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "tavro/runtime/text.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace tavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The name as a JSON string literal, or nothing when it cannot be encoded.
std::optional<std::string> json_string_literal(std::string_view text) {
    try {
        return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

enum class Claim { taken, reserved };

// Creates the file unless something of its name exists. The C++ library's
// exclusive mode is not known to the C run-time of Windows, its exclusive
// open flag is.
bool create_new_file(const fs::path& path) {
#ifdef _WIN32
    const int file = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file < 0) return false;
    _close(file);
    return true;
#else
    return std::ofstream(path, std::ios::out | std::ios::binary | std::ios::noreplace).is_open();
#endif
}

// Takes the name for this download unless something of that name exists.
// The file is created at once, exclusively, so that a second download asked
// for before the web view has written the first cannot be given the same
// name. A name that exists (followed through links) is taken; so is one that
// cannot be created because something appeared there, even a dangling link.
// Any other failure leaves the name free: the web view's own write then fails
// and the page reports it.
Claim claim(const fs::path& candidate) {
    std::error_code error;
    if (fs::exists(candidate, error)) return Claim::taken;
    if (create_new_file(candidate)) return Claim::reserved;
    return fs::exists(fs::symlink_status(candidate, error)) ? Claim::taken : Claim::reserved;
}

// The longest start of the text within limit bytes that ends between two
// characters.
std::string_view text_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The stem, the addition and the extension, shortened to fit into one file
// name: the stem is cut and the extension kept; when the extension leaves
// no room for the stem, the whole name is cut at its end instead.
std::string fitted_name(const FileNameParts& parts, std::string_view addition) {
    if (parts.stem.size() + addition.size() + parts.extension.size() <= max_file_name_bytes) {
        return parts.stem + std::string(addition) + parts.extension;
    }
    if (addition.size() + parts.extension.size() < max_file_name_bytes) {
        const auto room = max_file_name_bytes - addition.size() - parts.extension.size();
        return std::string(text_prefix(parts.stem, room)) + std::string(addition) + parts.extension;
    }
    const auto whole = parts.stem + parts.extension;
    return std::string(text_prefix(whole, max_file_name_bytes - addition.size())) + std::string(addition);
}

std::string numbered_name(const FileNameParts& parts, std::int32_t counter) {
    return fitted_name(parts, " (" + std::to_string(counter) + ")");
}

// The first free name in the folder: the name itself, then the stem with a
// counter from 1 before the extension. Nothing once the counter runs out.
std::optional<fs::path> reserve_free_path(const fs::path& folder, const std::string& name) {
    const auto parts = split_file_name(name);
    if (auto candidate = folder / runtime::path_from_utf8(fitted_name(parts, {}));
        claim(candidate) == Claim::reserved) {
        return candidate;
    }
    for (std::int32_t counter = 1;; ++counter) {
        if (auto candidate = folder / runtime::path_from_utf8(numbered_name(parts, counter));
            claim(candidate) == Claim::reserved) {
            return candidate;
        }
        if (counter == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
}

// Lets the name of a download that did not complete go: the empty file that
// reserved it is removed; whatever else stands there now is left alone.
void release_name(const fs::path& reserved) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(reserved, error))) return;
    if (fs::file_size(reserved, error) == 0 && !error) fs::remove(reserved, error);
}

bool handle_request(const runtime::Webview& webview, runtime::DownloadRequested& request) {
    const auto folder = webview.download_dir();
    if (!folder) return false;
    const auto name = file_name_text(request.destination);
    auto destination = reserve_free_path(*folder, name);
    if (!destination) return false;
    notify_page_download(webview, "start", file_name_text(*destination), std::nullopt);
    request.destination = std::move(*destination);
    return true;
}

bool handle_finished(const runtime::Webview& webview, const runtime::DownloadFinished& finished) {
    if (!finished.success && finished.path) release_name(*finished.path);
    const auto name = finished.path ? file_name_text(*finished.path) : std::string(fallback_download_name);
    notify_page_download(webview, finished.success ? "done" : "fail", name, finished.path);
    return true;
}

// Paths are bytes on POSIX systems and UTF-16 on Windows.
template <class Char>
std::string native_text(std::basic_string_view<Char> native) {
    if constexpr (std::is_same_v<Char, char>) {
        return valid_text(native);
    } else {
        return runtime::utf16_to_utf8(std::u16string(native.begin(), native.end()));
    }
}

}  // namespace

bool handle_download(runtime::Webview webview, runtime::DownloadEvent& event) {
    return std::visit(
        [&](auto& kind) {
            if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, runtime::DownloadRequested>) {
                return handle_request(webview, kind);
            } else {
                return handle_finished(webview, kind);
            }
        },
        event);
}

void notify_page_download(const runtime::Webview& webview, std::string_view function, std::string_view name,
                          std::optional<std::filesystem::path> path) {
    const auto encoded_name = json_string_literal(name).value_or("\"download\"");
    const auto encoded_path = path ? json_string_literal(path_text(*path)) : std::nullopt;
    std::string script = "window.__tavroDownload&&window.__tavroDownload.";
    script.append(function).append("(").append(encoded_name).append(",");
    script.append(encoded_path.value_or("null")).append(")");
    // The page may lack the toast, or the hand-over may fail: neither matters
    // to the download.
    static_cast<void>(webview.eval(script));
}

FileNameParts split_file_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos) return false;
    return fs::path::preferred_separator == '/' || name.find('\\') == std::string_view::npos;
}

std::string file_name_text(const std::filesystem::path& path) {
    auto name = path_text(path.filename());
    return is_plain_file_name(name) ? name : std::string(fallback_download_name);
}

std::string path_text(const std::filesystem::path& path) {
    return native_text(std::basic_string_view<fs::path::value_type>(path.native()));
}

std::string valid_text(std::string_view bytes) {
    // The JSON writer repairs the text as it encodes it; reading its output
    // back gives the repaired text.
    return json::parse(json(std::string(bytes)).dump(-1, ' ', false, json::error_handler_t::replace))
        .get<std::string>();
}

}  // namespace tavro
