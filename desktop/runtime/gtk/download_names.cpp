/*
 * Completes a download's proposed file name, when it has no extension, with one taken from the
 * shared-mime-info globs2 files. The media type is lower-cased and turned into the platform
 * content type, which resolves aliases; the globs2 files are then searched, the user's data folder
 * before the system ones, for the highest-weighted simple "*.ext" glob of that type.
 */
#include "download_names.hpp"

#include <gio/gio.h>

#include <charconv>
#include <ranges>

#include "gobject_ptr.hpp"
#include "tavro/runtime/text.hpp"

namespace tavro::runtime::gtk {
namespace {

// A glob that stands for one extension: "*." and characters that are no
// wildcards and no path separator.
std::optional<std::string_view> simple_extension(std::string_view glob) {
    if (!glob.starts_with("*.")) return std::nullopt;
    glob.remove_prefix(2);
    // Rejects "*." alone and globs such as "*.[ch]" or "*.tar.*"; "*.tar.gz" passes and gives
    // "tar.gz".
    if (glob.empty() || glob.find_first_of("*?[]/\\") != std::string_view::npos) return std::nullopt;
    return glob;
}

// "weight:type:glob[:flags...]".
struct GlobLine {
    int weight = 0;
    std::string_view type;
    std::string_view glob;
};

std::optional<GlobLine> glob_line(std::string_view line) {
    if (line.empty() || line.front() == '#') return std::nullopt;
    const auto first = line.find(':');
    // When the first colon is missing, second stays npos too, so any line with fewer than two
    // colons is dropped.
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    GlobLine parsed;
    const auto [end, error] = std::from_chars(line.data(), line.data() + first, parsed.weight);
    // The weight must fill the whole first field: an empty field or "50x" drops the line.
    if (error != std::errc() || end != line.data() + first) return std::nullopt;
    parsed.type = line.substr(first + 1, second - first - 1);
    parsed.glob = line.substr(second + 1);
    // Flags after a third colon are cut off: "50:text/x-c:*.c:cs" gives the glob "*.c".
    parsed.glob = parsed.glob.substr(0, parsed.glob.find(':'));
    return parsed;
}

std::optional<std::string> extension_in_file(const std::string& path, std::string_view mime_type) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
    // Owns the buffer so it is freed on return; an unreadable or missing file gives no extension
    // and the search moves on.
    GCharPtr owned(contents);
    return extension_in_globs(std::string_view(contents, length), mime_type);
}

std::string canonical_type(std::string_view mime_type) {
    // On this platform a content type is the media type that an alias stands for.
    return take_string(g_content_type_from_mime_type(ascii_lower(mime_type).c_str()));
}

bool has_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A name ending in a dot does not count as having an extension.
    return dot != std::string_view::npos && dot + 1 < name.size();
}

}  // namespace

std::optional<std::string> extension_in_globs(std::string_view globs2, std::string_view mime_type) {
    std::optional<std::string> best;
    // best_weight is only compared once best is set, so starting at 0 does not exclude lines of
    // weight 0 or below.
    int best_weight = 0;
    for (const auto piece : std::views::split(globs2, '\n')) {
        const auto line = glob_line(std::string_view(piece.begin(), piece.end()));
        // Only a strictly higher weight replaces the best, so among equal weights the earliest
        // simple glob wins; a higher-weighted glob that is not simple does not block simpler ones
        // of lower weight.
        if (!line || line->type != mime_type || (best && line->weight <= best_weight)) continue;
        if (const auto extension = simple_extension(line->glob)) {
            best = std::string(*extension);
            best_weight = line->weight;
        }
    }
    return best;
}

std::optional<std::string> extension_for_mime_type(std::string_view mime_type) {
    if (mime_type.empty()) return std::nullopt;
    const auto type = canonical_type(mime_type);
    // An unknown type yields an empty string here, and then no file is read.
    if (type.empty()) return std::nullopt;
    // The first file giving any extension decides; weights are never compared across files, so a
    // system folder is read only when earlier ones give nothing.
    if (auto found =
            extension_in_file(take_string(g_build_filename(g_get_user_data_dir(), "mime", "globs2", nullptr)), type)) {
        return found;
    }
    for (const gchar* const* folder = g_get_system_data_dirs(); *folder != nullptr; ++folder) {
        if (auto found = extension_in_file(take_string(g_build_filename(*folder, "mime", "globs2", nullptr)), type)) {
            return found;
        }
    }
    return std::nullopt;
}

std::string proposed_download_name(std::string_view suggested, std::string_view mime_type) {
    // An empty suggestion becomes unnamed_download, so for "application/pdf" the name is
    // "download.pdf" where the MIME data gives that type "*.pdf".
    std::string name(suggested.empty() ? std::string_view(unnamed_download) : suggested);
    if (has_extension(name)) return name;
    // Without an extension from the MIME data, the name is returned unchanged.
    if (const auto extension = extension_for_mime_type(mime_type)) name.append(".").append(*extension);
    return name;
}

}  // namespace tavro::runtime::gtk
