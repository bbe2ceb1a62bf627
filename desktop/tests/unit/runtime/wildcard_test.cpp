/*
 * Tests two matchers. LabelPattern is a compiled glob that must match a whole label with *, ?,
 * bracket sets and backslash escapes, and it refuses malformed patterns. star_matches treats only
 * * as special. One parameterised test runs the table of cases, and it also checks that each
 * compiled pattern keeps its source text.
 */
#include "tavro/runtime/wildcard.hpp"

#include <gtest/gtest.h>

namespace tavro::runtime {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, MatchesTheWholeLabel) {
    const auto& c = GetParam();
    auto pattern = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error().debug();
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " on " << c.text;
    EXPECT_EQ(pattern->source(), c.pattern);
}

// An empty pattern matches only empty text, and a star crosses a slash. Both '!' and '^' negate a
// set. A ']' first in a set and a '-' last in it are literal, and '**' acts as one star.
INSTANTIATE_TEST_SUITE_P(
    Labels, GlobTest,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
                    GlobCase{"main", "mai", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
                    GlobCase{"*", "", true}, GlobCase{"*", "any/label", true}, GlobCase{"m*n", "main", true},
                    GlobCase{"m*n", "mainx", false}, GlobCase{"*a*a*", "banana", true},
                    GlobCase{"*a*a*a*a", "banana", false}, GlobCase{"win-?", "win-1", true},
                    GlobCase{"win-?", "win-", false}, GlobCase{"win-?", "win-12", false}, GlobCase{"[ab]x", "bx", true},
                    GlobCase{"[ab]x", "cx", false}, GlobCase{"[a-c]", "b", true}, GlobCase{"[!a-c]", "b", false},
                    GlobCase{"[^a-c]", "d", true}, GlobCase{"[]]", "]", true}, GlobCase{"[a-]", "-", true},
                    GlobCase{"\\*", "*", true}, GlobCase{"\\*", "x", false}, GlobCase{"a**b", "ab", true}));

TEST(GlobCompile, RefusesMalformedPatterns) {
    // The four patterns are an unclosed set, a reversed range, a trailing backslash and '[!]'. The
    // error's message must quote each pattern as given.
    for (const char* bad : {"[abc", "[z-a]", "x\\", "[!]"}) {
        auto pattern = LabelPattern::compile(bad);
        ASSERT_FALSE(pattern) << bad;
        EXPECT_EQ(pattern.error().code, ErrorCode::label_pattern);
        EXPECT_NE(pattern.error().message.find(bad), std::string::npos);
    }
}

// Here '?' and brackets match only themselves. The pattern must still cover the whole text, so a
// leading extra character or a different scheme fails.
TEST(StarMatch, OnlyTheStarIsSpecialAndItSpansSlashes) {
    EXPECT_TRUE(star_matches("https://*", "https://a.example/b/c?d#e"));
    EXPECT_TRUE(star_matches("mailto:*", "mailto:"));
    EXPECT_FALSE(star_matches("mailto:*", "xmailto:a"));
    EXPECT_FALSE(star_matches("http://*", "https://a"));
    EXPECT_TRUE(star_matches("a?b", "a?b"));
    EXPECT_FALSE(star_matches("a?b", "axb"));
    EXPECT_TRUE(star_matches("[x]", "[x]"));
    EXPECT_FALSE(star_matches("[x]", "x"));
}

}  // namespace
}  // namespace tavro::runtime
