// The update manifest as an endpoint might send it: read, then the release
// for this build chosen from it.

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "tavro/runtime/updater/manifest.hpp"
#include "tavro/runtime/updater/release_choice.hpp"

using namespace tavro::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    const auto manifest = updater::read_manifest(json);
    if (!manifest) return 0;
    static const auto current = semver::Version::parse("0.1.1").value();
    const BuildTarget target{"windows", "x86_64", "nsis", true};
    const auto release = updater::choose_release(*manifest, current, target);
    if (release && *release && !(manifest->version > current)) tavro::fuzz::fail("an older version was offered");
    return 0;
}
