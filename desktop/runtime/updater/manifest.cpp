/*
 * Checks a parsed JSON update manifest and builds a Manifest from it, returning the first problem
 * as an invalid_manifest error. A version is required and must be semantic once leading v letters
 * are dropped. notes and pub_date are optional strings, and pub_date must be an RFC 3339
 * date-time. Targets come either from a platforms object keyed by platform, or from a url and
 * signature at the top level.
 */
#include "tavro/runtime/updater/manifest.hpp"

#include <algorithm>

#include "tavro/runtime/updater/endpoint_url.hpp"

namespace tavro::runtime::updater {
namespace {

using nlohmann::json;

Error invalid(std::string message) { return Error{ErrorCode::invalid_manifest, std::move(message)}; }

// A member that may be absent; null counts as absent.
const json* optional_member(const json& object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Absent or null gives an empty optional; a member that is present but not a string is an error.
// where is appended to the name in messages, as in: "url" of platform linux-x86_64 is not a
// string.
Result<std::optional<std::string>> optional_string(const json& object, std::string_view name, std::string_view where) {
    const json* member = optional_member(object, name);
    if (!member) return std::nullopt;
    if (!member->is_string()) {
        return std::unexpected(invalid("\"" + std::string(name) + "\"" + std::string(where) + " is not a string"));
    }
    return member->get<std::string>();
}

Result<std::string> required_string(const json& object, std::string_view name, std::string_view where) {
    auto value = optional_string(object, name, where);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(invalid("\"" + std::string(name) + "\"" + std::string(where) + " is missing"));
    return std::move(**value);
}

Result<semver::Version> read_version(const json& object) {
    auto text = required_string(object, "version", "");
    if (!text) return std::unexpected(text.error());
    // Parsing sees v1.2.3 as 1.2.3, while the error message keeps the text as written.
    const std::string_view trimmed = without_leading_v(*text);
    auto version = semver::Version::parse(trimmed);
    if (!version)
        return std::unexpected(invalid("\"version\" " + *text + " is no semantic version: " + version.error().message));
    return std::move(*version);
}

Result<ReleaseTarget> read_target(const json& object, std::string_view where) {
    auto url = required_string(object, "url", where);
    if (!url) return std::unexpected(url.error());
    auto parsed = parse_url(*url);
    if (!parsed) {
        return std::unexpected(
            invalid("\"url\"" + std::string(where) + " is no absolute address: " + parsed.error().message));
    }
    auto signature = required_string(object, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    // The target keeps the text parse_url returns rather than the raw string. The signature is
    // stored as given and is not checked here.
    return ReleaseTarget{std::move(parsed->text), std::move(*signature)};
}

Result<PlatformTable> read_platforms(const json& platforms) {
    if (!platforms.is_object()) return std::unexpected(invalid("\"platforms\" is not an object"));
    PlatformTable table;
    // The first bad entry fails the whole table; an empty platforms object gives an empty table.
    for (const auto& [key, entry] : platforms.items()) {
        const std::string where = " of platform " + key;
        if (!entry.is_object()) return std::unexpected(invalid("platform " + key + " is not an object"));
        auto target = read_target(entry, where);
        if (!target) return std::unexpected(target.error());
        table.emplace(key, std::move(*target));
    }
    return table;
}

}  // namespace

std::string_view without_leading_v(std::string_view text) {
    // Strips every leading v: vv1.2 gives 1.2. A lone v gives empty text, because npos is capped
    // at the size.
    return text.substr(std::min(text.find_first_not_of('v'), text.size()));
}

Result<Manifest> read_manifest(const json& object) {
    if (!object.is_object()) return std::unexpected(invalid("the manifest is not a JSON object"));
    auto version = read_version(object);
    if (!version) return std::unexpected(version.error());
    auto notes = optional_string(object, "notes", "");
    if (!notes) return std::unexpected(notes.error());
    auto pub_date = optional_string(object, "pub_date", "");
    if (!pub_date) return std::unexpected(pub_date.error());
    // pub_date is checked only when present.
    if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
        return std::unexpected(invalid("\"pub_date\" " + **pub_date + " is no RFC 3339 date-time"));
    }

    Manifest manifest{std::move(*version), std::move(*notes), std::move(*pub_date), PlatformTable{}};
    // A null platforms member counts as absent, so the top-level url and signature are then
    // required.
    if (const json* platforms = optional_member(object, "platforms")) {
        auto table = read_platforms(*platforms);
        if (!table) return std::unexpected(table.error());
        manifest.targets = std::move(*table);
    } else {
        auto target = read_target(object, "");
        if (!target) return std::unexpected(target.error());
        manifest.targets = std::move(*target);
    }
    return manifest;
}

}  // namespace tavro::runtime::updater
