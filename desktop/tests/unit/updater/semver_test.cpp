/*
 * Checks how semantic versions are parsed, printed back and ordered. Parse splits a text into
 * major, minor and patch numbers, a dot-separated pre-release list and a build list, and marks
 * each identifier numeric or not. to_string must reproduce the text it read. The comparison ranks
 * by the numbers, then the pre-release, then build metadata, and is equal only when every part
 * matches. Tests get their versions through parsed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tavro/runtime/semver.hpp"

namespace {

using tavro::runtime::semver::Version;

// A parse error becomes a non-fatal failure showing the text and its message. A default Version is
// returned so the test goes on and fails on its own expectations.
Version parsed(std::string_view text) {
    auto version = Version::parse(text);
    if (!version) ADD_FAILURE() << text << ": " << version.error().message;
    return version.value_or(Version{});
}

TEST(SemverParse, ReadsEveryPart) {
    // The first hyphen starts the pre-release and later hyphens stay inside an identifier, so
    // "x-y" is one identifier. In build metadata, "007" counts as numeric despite its leading
    // zero.
    const Version version = parsed("1.22.333-alpha.7.x-y+build.007.sha");
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 22u);
    EXPECT_EQ(version.patch, 333u);
    ASSERT_EQ(version.pre.size(), 3u);
    EXPECT_EQ(version.pre[0].text, "alpha");
    EXPECT_FALSE(version.pre[0].numeric);
    EXPECT_TRUE(version.pre[1].numeric);
    EXPECT_EQ(version.pre[1].number, 7u);
    EXPECT_EQ(version.pre[2].text, "x-y");
    ASSERT_EQ(version.build.size(), 3u);
    EXPECT_EQ(version.build[1].text, "007");
    EXPECT_TRUE(version.build[1].numeric);
}

TEST(SemverParse, TakesTheLargestNumbers) {
    // This is 2^64 - 1, the largest uint64_t; one more is refused in the test below.
    const Version version = parsed("18446744073709551615.0.0");
    EXPECT_EQ(version.major, std::numeric_limits<std::uint64_t>::max());
}

TEST(SemverParse, PrintsWhatItRead) {
    // Every form here, including the lowest pre-release "0-0" and metadata with hex-like text,
    // must print back character for character.
    for (const char* text : {"0.1.1", "1.0.0-rc.1", "1.0.0+20240501", "2.3.4-beta.2+exp.sha.5114f85", "0.0.0-0"}) {
        EXPECT_EQ(parsed(text).to_string(), text);
    }
}

TEST(SemverParse, RefusesWhatIsNoVersion) {
    // The cases cover missing or extra numbers, prefixes and spaces, leading zeros in numbers and
    // numeric pre-release identifiers, and empty identifiers. They also cover a second "+",
    // underscore and non-ASCII characters, signs or letters in place of digits, and a major one
    // past uint64_t.
    for (const char* text : {"",
                             "1",
                             "1.2",
                             "1.2.3.4",
                             "v1.2.3",
                             " 1.2.3",
                             "1.2.3 ",
                             "01.2.3",
                             "1.02.3",
                             "1.2.03",
                             "1.2.3-",
                             "1.2.3+",
                             "1.2.3-alpha..1",
                             "1.2.3-01",
                             "1.2.3-alpha_1",
                             "1.2.3+build+2",
                             "1.2.3+b..c",
                             "-1.2.3",
                             "1.-2.3",
                             "a.b.c",
                             "18446744073709551616.0.0",
                             "1.2.3-é"}) {
        EXPECT_FALSE(Version::parse(text).has_value()) << text;
    }
}

TEST(SemverParse, AllowsLeadingZerosInBuildMetadataOnly) {
    EXPECT_TRUE(Version::parse("1.2.3+001").has_value());
    EXPECT_FALSE(Version::parse("1.2.3-001").has_value());
}

// Each version ranks strictly below the next one.
TEST(SemverOrder, FollowsPrecedenceThenBuildMetadata) {
    // Numeric pre-release identifiers rank below alphanumeric ones, even one too large for
    // uint64_t. A longer list ranks above its own prefix, and a release ranks above its
    // pre-releases. Build metadata still orders versions: "+1" sorts before "+01" and "+2" before
    // "+2.0".
    const char* ascending[] = {
        "0.1.0",
        "0.1.1-1",
        "0.1.1-2",
        "0.1.1-10",
        "0.1.1-99999999999999999999",
        "0.1.1-alpha",
        "0.1.1-alpha.1",
        "0.1.1-alpha.beta",
        "0.1.1-beta",
        "0.1.1-beta.2",
        "0.1.1-beta.11",
        "0.1.1-rc.1",
        "0.1.1",
        "0.1.1+1",
        "0.1.1+01",
        "0.1.1+2",
        "0.1.1+2.0",
        "0.1.1+10",
        "0.1.1+a",
        "0.1.2",
        "0.2.0",
        "1.0.0",
        "10.0.0",
    };
    // Each neighbouring pair is checked both ways, so both < and > are exercised at every step.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const Version lower = parsed(ascending[i]);
        const Version higher = parsed(ascending[i + 1]);
        EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
    }
}

TEST(SemverOrder, EqualOnlyWhenEveryPartIsEqual) {
    // Two equal parses must compare strongly equal, and build metadata alone is enough to make
    // versions unequal.
    EXPECT_EQ(parsed("1.2.3-a.1+b.2") <=> parsed("1.2.3-a.1+b.2"), std::strong_ordering::equal);
    EXPECT_EQ(parsed("1.2.3-a.1+b.2"), parsed("1.2.3-a.1+b.2"));
    EXPECT_NE(parsed("1.2.3+b"), parsed("1.2.3"));
}

}  // namespace
