/*
 * Tests the conversion of POSIX locale names to language tags and the list of preferred UI
 * languages. language_tag maps one name or gives nullopt. language_tags maps a list, keeping the
 * first occurrence of each tag. preferred_ui_languages reads LANGUAGE, LC_ALL, LC_MESSAGES and
 * LANG through GLib. The fixture clears those four variables so each test starts from the C
 * locale.
 */
#include "ui_languages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavro::runtime {
namespace {

TEST(LanguageTag, FromLocaleNames) {
    // The cases show the rules: the codeset after "." and the modifier after "@" are dropped, the
    // language is lowercased and the region uppercased, and a region shorter than two characters
    // is dropped. A language that is one letter long, contains a digit or is very long gives no
    // tag, as do C, POSIX and an empty name.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
        {"de_DE.UTF-8", "de-DE"},
        {"de_DE", "de-DE"},
        {"de.UTF-8", "de"},
        {"de", "de"},
        {"hu_HU.UTF-8", "hu-HU"},
        {"tr_TR.ISO-8859-9", "tr-TR"},
        {"DE_ch", "de-CH"},
        {"es_419.UTF-8", "es-419"},
        {"sr_RS.UTF-8@latin", "sr-RS"},
        {"ca@valencia", "ca"},
        {"ast_ES", "ast-ES"},
        {"de_", "de"},
        {"de_D", "de"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {"d", std::nullopt},
        {"_DE", std::nullopt},
        {".UTF-8", std::nullopt},
        {"d3_DE", std::nullopt},
        {"verylonglanguage", std::nullopt},
    };
    for (const auto& [name, tag] : cases) EXPECT_EQ(gtk::language_tag(name), tag) << name;
}

TEST(LanguageTag, ListKeepsOrderAndDropsRepeats) {
    // Both "de_DE.UTF-8" and "de_DE" give "de-DE", which is kept once, at its first place. "C"
    // gives no tag and is left out.
    const std::vector<std::string_view> names = {"fr_FR", "fr", "de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"};
    EXPECT_THAT(gtk::language_tags(names), testing::ElementsAre("fr-FR", "fr", "de-DE", "de"));
}

// GLib reads the environment anew on each call.
class PreferredLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
    }
};

TEST_F(PreferredLanguages, FollowTheLocaleEnvironment) {
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // LANG alone gives the full tag followed by the bare language.
    EXPECT_THAT(gtk::preferred_ui_languages(), testing::ElementsAre("de-DE", "de"));

    ::setenv("LC_ALL", "hu_HU.UTF-8", 1);
    // LC_ALL takes precedence over LANG.
    EXPECT_THAT(gtk::preferred_ui_languages(), testing::ElementsAre("hu-HU", "hu"));

    ::setenv("LANGUAGE", "tr_TR:en_GB", 1);
    // LANGUAGE takes precedence over LC_ALL and holds a colon-separated list. Each entry adds its
    // tag and then its language, in list order.
    EXPECT_THAT(gtk::preferred_ui_languages(), testing::ElementsAre("tr-TR", "tr", "en-GB", "en"));
}

TEST_F(PreferredLanguages, NoneForTheCLocale) {
    // With none of the four variables set, the result is empty, as it is for C.
    EXPECT_THAT(gtk::preferred_ui_languages(), testing::IsEmpty());
    ::setenv("LC_ALL", "C", 1);
    EXPECT_THAT(gtk::preferred_ui_languages(), testing::IsEmpty());
    ::setenv("LC_ALL", "POSIX", 1);
    EXPECT_THAT(gtk::preferred_ui_languages(), testing::IsEmpty());
}

}  // namespace
}  // namespace tavro::runtime
