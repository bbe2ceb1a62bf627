// The address patterns of the command grants: a pattern (first line) is
// compiled and an address (the rest) split and matched against it.

#include "fuzz_input.hpp"
#include "tavro/runtime/access/url_pattern.hpp"

using namespace tavro::runtime::access;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [source, url] = tavro::fuzz::split_line(tavro::fuzz::as_text(data, size));
    const auto parts = split_url(url);
    const auto pattern = UrlPattern::compile(source);
    if (!pattern) return 0;
    const bool matched = pattern->matches(url);
    if (matched && !parts) tavro::fuzz::fail("an address that does not split was matched");
    if (parts && pattern->matches(*parts) != matched) tavro::fuzz::fail("the two ways of matching differ");
    return 0;
}
