// The RFC 3339 reader of the manifest's publication date.

#include "fuzz_input.hpp"
#include "tavro/runtime/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tavro::fuzz::as_text(data, size);
    // Date, T, a time to the second and Z take 10+1+8+1 = 20 characters, so accepting anything
    // shorter is a finding.
    if (tavro::runtime::updater::is_rfc3339_date_time(text) && text.size() < 20) {
        tavro::fuzz::fail("a date-time shorter than its shortest form was taken");
    }
    return 0;
}
