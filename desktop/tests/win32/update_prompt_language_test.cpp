// The update prompt's language on Windows: the shell's choice of texts, fed by
// the language that Windows (here Wine, in the locale CTest gives it) reports.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "tavro/runtime/win32/backend.hpp"
#include "tavro/update_prompt.hpp"

namespace tavro {
namespace {

// The table's rows: English, German, Hungarian, Turkish.
std::size_t row_of(std::string_view language) {
    if (language == "de") return 1;
    if (language == "hu") return 2;
    if (language == "tr") return 3;
    return 0;
}

TEST(UpdatePromptLanguage, FollowsTheFirstLanguageWindowsReports) {
    const char* tag = std::getenv("TAVRO_EXPECTED_UI_LANGUAGE");
    const char* language = std::getenv("TAVRO_EXPECTED_PROMPT_LANGUAGE");
    if (tag == nullptr || language == nullptr) GTEST_SKIP() << "run by CTest with a locale";
    const auto platform = runtime::win32::make_backend();
    EXPECT_EQ(preferred_ui_language(*platform), tag);
    const auto texts = update_prompt_texts(*platform);
    const auto& expected = UPDATE_PROMPT_TABLE[row_of(language)];
    EXPECT_EQ(texts.title, expected.title);
    EXPECT_EQ(texts.install, expected.install);
    EXPECT_EQ(texts.later, expected.later);
    EXPECT_EQ(texts.body("1.2.3"), expected.body("1.2.3"));
}

}  // namespace
}  // namespace tavro
