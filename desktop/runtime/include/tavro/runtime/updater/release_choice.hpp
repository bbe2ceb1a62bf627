#pragma once

// Whether an offered release is taken, and which of its installers belongs to this build.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tavro/runtime/backend.hpp"
#include "tavro/runtime/error.hpp"
#include "tavro/runtime/semver.hpp"
#include "tavro/runtime/updater/manifest.hpp"

namespace tavro::runtime::updater {

// Only a version that ranks above the running one is offered.
bool is_newer(const semver::Version& offered, const semver::Version& current);

// "<os>-<arch>-<installer kind>" (only when the build has an installer kind), then "<os>-<arch>".
std::vector<std::string> candidate_target_keys(const BuildTarget& target);

// The installer of the first candidate key present in the manifest (case matters);
// without a per-target table, the manifest's one installer.
Result<ReleaseTarget> choose_target(const Manifest& manifest, const std::vector<std::string>& keys);

// The whole decision: the target is looked up first, so a release without an
// installer for this build fails even when it is not newer; then only a newer
// version is offered (none otherwise).
Result<std::optional<ReleaseTarget>> choose_release(const Manifest& manifest, const semver::Version& current,
                                                    const BuildTarget& target);

}  // namespace tavro::runtime::updater
