// The semantic-version parser: what parses prints back to a text that
// parses to the same version, which ranks equal to itself.

#include "fuzz_input.hpp"
#include "tavro/runtime/semver.hpp"

using tavro::runtime::semver::Version;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [first, second] = tavro::fuzz::split_line(tavro::fuzz::as_text(data, size));
    const auto version = Version::parse(first);
    if (!version) return 0;
    const auto again = Version::parse(version->to_string());
    if (!again || !(*again == *version)) tavro::fuzz::fail("a version does not survive printing");
    if ((*version <=> *again) != std::strong_ordering::equal) tavro::fuzz::fail("a version ranks unlike itself");
    if (const auto other = Version::parse(second)) {
        const auto forward = *version <=> *other;
        const auto backward = *other <=> *version;
        if ((forward < 0) != (backward > 0)) tavro::fuzz::fail("the order is not antisymmetric");
    }
    return 0;
}
