// The preferred UI languages: the splitting of the buffer that Windows fills,
// on crafted buffers, and the list that Wine reports for the user's locale.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tavro/runtime/win32/language_list.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "wine_test_support.hpp"

namespace tavro::runtime::win32 {
namespace {

// units is the raw UTF-16 buffer as Windows would fill it, and names the UTF-8 names expected from
// it, in order.
struct SplitCase {
    const char* what;
    std::wstring units;
    std::vector<std::string> names;
};

// Builds a wstring unit by unit, so NULs and lone surrogates can be written where a wide literal
// would end or could not hold them.
std::wstring units(std::initializer_list<wchar_t> list) { return std::wstring(list); }

class SplitLanguageList : public ::testing::TestWithParam<SplitCase> {};

// The number of expected names is passed as the count argument of split_language_list.
TEST_P(SplitLanguageList, GivesTheNamesInBufferOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(split_language_list(c.units, c.names.size()), c.names) << c.what;
}

// The first high and the first low surrogate values, used here without their partner unit.
const wchar_t lone_high = 0xD800;
const wchar_t lone_low = 0xDC00;

// The explicit lengths are needed because a literal's embedded NULs would otherwise end the
// string. "three languages" is 3 × 6 units plus the closing NUL, 19 in all. The expectations
// require that empty pieces are dropped, that a piece holding an unpaired surrogate is dropped
// whole, that a valid pair becomes four UTF-8 bytes, and that a last piece without its NUL is
// kept.
INSTANTIATE_TEST_SUITE_P(
    CraftedBuffers, SplitLanguageList,
    ::testing::Values(
        SplitCase{"one language with the list's closing NULs", std::wstring(L"en-US\0\0", 7), {"en-US"}},
        SplitCase{"three languages", std::wstring(L"de-DE\0fr-FR\0en-US\0\0", 19), {"de-DE", "fr-FR", "en-US"}},
        SplitCase{"an empty buffer", L"", {}}, SplitCase{"only NULs", std::wstring(L"\0\0\0", 3), {}},
        SplitCase{"an empty first piece", std::wstring(L"\0de-DE\0\0", 8), {"de-DE"}},
        SplitCase{"empty pieces between names", std::wstring(L"hu-HU\0\0\0tr-TR\0\0", 15), {"hu-HU", "tr-TR"}},
        SplitCase{"an unpaired high surrogate in the first piece",
                  units({L'e', L'n', lone_high, 0, L'd', L'e', L'-', L'D', L'E', 0, 0}),
                  {"de-DE"}},
        SplitCase{"an unpaired low surrogate in the last piece", units({L'd', L'e', 0, lone_low, L'x', 0, 0}), {"de"}},
        SplitCase{
            "a piece that is only a high surrogate before its NUL", units({lone_high, 0, L'f', L'r', 0, 0}), {"fr"}},
        SplitCase{"a surrogate pair is valid text", units({L'x', 0xD83D, 0xDE00, 0, 0}), {"x\xF0\x9F\x98\x80"}},
        SplitCase{"letters outside ASCII in UTF-8",
                  units({L's', 0x00FC, L'd', 0, 0}),
                  {"s\xC3\xBC"
                   "d"}},
        SplitCase{"a last piece without its NUL", L"de-DE", {"de-DE"}}),
    [](const auto& info) { return testing::case_name(info.param.what); });

// CTest runs this under LC_ALL of a chosen locale and tells the tag it expects.
TEST(PreferredUiLanguages, FollowTheUsersLocale) {
    // Without the variable, no expected tag is known, so the test is skipped.
    const char* expected = std::getenv("TAVRO_EXPECTED_UI_LANGUAGE");
    if (expected == nullptr) GTEST_SKIP() << "run by CTest with a locale";
    const auto languages = win32::preferred_ui_languages();
    ASSERT_FALSE(languages.empty());
    EXPECT_EQ(languages.front(), expected);
}

// No name may be empty or hold a NUL, which would mean the split left a separator inside a name.
TEST(PreferredUiLanguages, AreNonEmptyNames) {
    const auto languages = win32::preferred_ui_languages();
    ASSERT_FALSE(languages.empty()) << "Wine always reports the language of its locale";
    for (const auto& name : languages) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('\0'), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace tavro::runtime::win32
