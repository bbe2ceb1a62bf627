/*
 * Picks the installer that a release manifest offers for this build and decides whether it is an
 * update. The keys are listed from most to least specific. The manifest holds either one target
 * for every platform or a table keyed by platform. choose_release resolves the target before it
 * compares versions, so a manifest without this platform is an error even when it is not newer.
 */
#include "tavro/runtime/updater/release_choice.hpp"

namespace tavro::runtime::updater {

bool is_newer(const semver::Version& offered, const semver::Version& current) { return offered > current; }

// For example, os "linux", arch "x86_64" and installer "deb" give {"linux-x86_64-deb",
// "linux-x86_64"}. The table is searched in that order.
std::vector<std::string> candidate_target_keys(const BuildTarget& target) {
    const std::string os_arch = std::string(target.os) + "-" + std::string(target.arch);
    std::vector<std::string> keys;
    if (target.installer_kind) keys.push_back(os_arch + "-" + std::string(*target.installer_kind));
    keys.push_back(os_arch);
    return keys;
}

Result<ReleaseTarget> choose_target(const Manifest& manifest, const std::vector<std::string>& keys) {
    if (const auto* single = std::get_if<ReleaseTarget>(&manifest.targets)) {
        // A single target serves every build. Only an empty key list falls through to the error,
        // and candidate_target_keys never returns one.
        if (!keys.empty()) return *single;
    } else {
        const auto& table = std::get<PlatformTable>(manifest.targets);
        for (const auto& key : keys) {
            if (const auto found = table.find(key); found != table.end()) return found->second;
        }
    }
    std::string names;
    // Joins the tried keys with ", " for the message.
    for (const auto& key : keys) names += (names.empty() ? "" : ", ") + key;
    return std::unexpected(Error{ErrorCode::target_not_found, "the release offers no installer for " + names});
}

Result<std::optional<ReleaseTarget>> choose_release(const Manifest& manifest, const semver::Version& current,
                                                    const BuildTarget& target) {
    auto chosen = choose_target(manifest, candidate_target_keys(target));
    if (!chosen) return std::unexpected(chosen.error());
    // An equal version is not newer and gives no update.
    if (!is_newer(manifest.version, current)) return std::nullopt;
    return std::move(*chosen);
}

}  // namespace tavro::runtime::updater
