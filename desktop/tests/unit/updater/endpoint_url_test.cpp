/*
 * Tests the updater's URL helpers on fixed inputs: filling placeholders in an endpoint,
 * percent-encoding a version, parsing absolute addresses and taking the host from one.
 */
#include <gtest/gtest.h>

#include "tavro/runtime/updater/endpoint_url.hpp"

namespace {

using namespace tavro::runtime::updater;

// In order: current version, target, arch and bundle type, as the first test's output shows.
const PlaceholderValues values{"1.2.3-rc.1+build.5", "windows", "x86_64", "nsis"};

TEST(EndpointUrl, FillsBothFormsOfEveryPlaceholder) {
    // Each placeholder appears both literally and percent-encoded as %7B%7B…%7D%7D, and both forms
    // are filled. The version's plus becomes %2B in both.
    EXPECT_EQ(
        fill_placeholders("https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"
                          "?kind={{bundle_type}}&v={{current_version}}&t={{target}}-{{arch}}",
                          values),
        "https://u.example/windows/x86_64/1.2.3-rc.1%2Bbuild.5?kind=nsis&v=1.2.3-rc.1%2Bbuild.5&t=windows-x86_64");
}

TEST(EndpointUrl, LeavesAnAddressWithoutPlaceholdersAlone) {
    EXPECT_EQ(fill_placeholders("https://tavro.example/desktop/latest.json", values),
              "https://tavro.example/desktop/latest.json");
}

TEST(EndpointUrl, EncodesControlCharactersAndPlusInTheVersion) {
    // Built with an explicit length of 8 so the embedded NUL is kept; a plain const char* would
    // stop there. The space passes through unchanged, while 0x7f is encoded.
    EXPECT_EQ(encode_version_for_url(std::string("1+a\0\x1f\x7f b", 8)), "1%2Ba%00%1F%7F b");
}

TEST(EndpointUrl, ParsesAbsoluteAddressesOnly) {
    const auto parsed = parse_url("HTTPS://Tavro.example/desktop/latest.json");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->scheme, "https");
    EXPECT_EQ(parse_url("http://tavro.example/")->scheme, "http");
    // Refused: empty, relative, path-only, scheme without host, and a port above 65535.
    for (const char* bad : {"", "latest.json", "/desktop/latest.json", "https://", "https://h.example:99999/"}) {
        EXPECT_FALSE(parse_url(bad).has_value()) << bad;
    }
}

TEST(EndpointUrl, HostOfAnAddress) {
    EXPECT_EQ(host_of("https://tavro.example/desktop/latest.json"), "tavro.example");
    EXPECT_EQ(host_of("https://user:pw@tavro.example:8443/x"), "tavro.example");
    EXPECT_EQ(host_of("https://[::1]:8443/x"), "::1");
    // The host ends at the question mark, so an at sign in the query is not taken as user
    // information.
    EXPECT_EQ(host_of("https://tavro.example?x=@evil"), "tavro.example");
    // Without a scheme no host is found, and the result is empty.
    EXPECT_EQ(host_of("tavro.example/x"), "");
}

}  // namespace
