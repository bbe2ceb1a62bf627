/*
 * Tests ASCII-only case helpers and UTF-16 text. ascii_lower, ascii_upper and
 * equal_ignoring_ascii_case change only A–Z and a–z, leaving every other byte as it is, including
 * bytes of UTF-8 sequences. utf16_to_utf8 writes one replacement sequence per unpaired surrogate.
 * is_valid_utf16 is true only when no surrogate is unpaired.
 */
#include "tavro/runtime/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tavro::runtime {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChangeCase) {
    // Bytes of UTF-8 sequences stay as they are: "Ä" is not "ä" here.
    EXPECT_EQ(ascii_lower("HTTPS://Tavro.EXAMPLE/Ä@[`{"), "https://tavro.example/Ä@[`{");
    EXPECT_EQ(ascii_upper('z'), 'Z');
    // '{' follows 'z' and '[' follows 'Z', so these neighbours test the ends of the letter ranges.
    EXPECT_EQ(ascii_upper('{'), '{');
    EXPECT_EQ(ascii_upper('\xE4'), '\xE4');
}

TEST(AsciiCase, EqualIgnoringCase) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Accept", "accept", true},      {"ACCEPT", "accepT", true}, {"Accept", "Accepts", false}, {"", "", true},
        {"\xC3\x84", "\xC3\xA4", false}, {"a[", "A{", false},
    };
    // '[' and '{' differ by the same 32 as upper and lower case letters do, so a case fold that is
    // not limited to letters would wrongly call "a[" and "A{" equal.
    for (const auto& [a, b, equal] : cases) EXPECT_EQ(equal_ignoring_ascii_case(a, b), equal) << a << " / " << b;
}

TEST(Utf16Text, ReplacesUnpairedSurrogates) {
    // An unpaired unit at the middle or end of the text becomes one three-byte replacement. Two
    // unpaired units in a row become two replacements.
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"report.pdf", "report.pdf"},
        {u"\u00e9\u8acb", "é請"},
        {u"\xD83D\xDE00", "😀"},
        {u"a\xD83D"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"a\xDE00"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {u"a\xD83D", "a\xEF\xBF\xBD"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [units, text] : cases) EXPECT_EQ(utf16_to_utf8(units), text);
}

TEST(Utf16Text, IsValidWithoutUnpairedSurrogatesOnly) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"", true},
        {u"\u00e9\u8acb", true},
        {u"\xD83D\xDE00", true},
        {u"a\xD83D"
         u"b",
         false},
        {u"a\xDE00", false},
        {u"\xDE00\xD83D", false},
    };
    for (const auto& [units, valid] : cases) EXPECT_EQ(is_valid_utf16(units), valid);
}

}  // namespace
}  // namespace tavro::runtime
