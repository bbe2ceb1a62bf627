#pragma once

// The update manifest that the endpoint publishes.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "tavro/runtime/error.hpp"
#include "tavro/runtime/semver.hpp"

namespace tavro::runtime::updater {

// Where one target's installer lies and its signature (base64 of a minisign signature file).
struct ReleaseTarget {
    std::string url;
    std::string signature;

    friend bool operator==(const ReleaseTarget&, const ReleaseTarget&) = default;
};

using PlatformTable = std::map<std::string, ReleaseTarget, std::less<>>;

struct Manifest {
    semver::Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The per-target table, or the one installer that serves every target.
    std::variant<PlatformTable, ReleaseTarget> targets;
};

// Reads a manifest; fails when a required member is missing or a member does not fit.
Result<Manifest> read_manifest(const nlohmann::json& json);

// A version text without the "v" characters it may begin with.
std::string_view without_leading_v(std::string_view text);

// An RFC 3339 date-time, such as "2024-05-01T12:30:00Z" or "2024-05-01T12:30:00.5+02:00".
bool is_rfc3339_date_time(std::string_view text);

}  // namespace tavro::runtime::updater
