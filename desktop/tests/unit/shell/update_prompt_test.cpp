/*
 * Tests the update prompt. It checks the table of texts for four languages in the order English,
 * German, Hungarian and Turkish, and the body functions that put the version into a sentence. It
 * checks the choice of texts from the first preferred language the fake back-end reports. It
 * checks prompt_for_update, which shows a two-button info dialog and returns whether the first
 * button was chosen. Each test resets the fake first, and the fixture keeps a fake back-end to
 * pass to the language functions.
 */
#include "tavro/update_prompt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/build_settings.hpp"
#include "tavro/runtime/error.hpp"
#include "tavro/runtime/fake/fake.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "test_app.hpp"

namespace tavro {
namespace {

namespace fake = runtime::fake;

// The product name from the build settings, used to build the expected bodies.
const std::string product = settings::product_name;

void set_languages(std::vector<std::string> languages) {
    auto lock = fake::lock();
    fake::settings().languages = std::move(languages);
}

class UpdatePromptTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    const std::unique_ptr<runtime::Backend> platform = fake::make_backend();
};

TEST_F(UpdatePromptTest, TableHoldsTheFourLanguages) {
    // The structured binding needs exactly four entries, so a table of another size does not
    // compile here.
    const auto& [en, de, hu, tr] = UPDATE_PROMPT_TABLE;
    EXPECT_EQ(std::vector({en.title, en.install, en.later}),
              std::vector<std::string_view>({"Update available", "Install", "Later"}));
    EXPECT_EQ(std::vector({de.title, de.install, de.later}),
              std::vector<std::string_view>({"Update verfügbar", "Installieren", "Später"}));
    EXPECT_EQ(std::vector({hu.title, hu.install, hu.later}),
              std::vector<std::string_view>({"Frissítés érhető el", "Telepítés", "Később"}));
    EXPECT_EQ(std::vector({tr.title, tr.install, tr.later}),
              std::vector<std::string_view>({"Güncelleme mevcut", "Yükle", "Sonra"}));
    // Each entry's body is a function, compared by address.
    EXPECT_EQ(en.body, &update_body_en);
    EXPECT_EQ(de.body, &update_body_de);
    EXPECT_EQ(hu.body, &update_body_hu);
    EXPECT_EQ(tr.body, &update_body_tr);
}

TEST_F(UpdatePromptTest, BodiesNameTheVersion) {
    EXPECT_EQ(update_body_en("1.2.3"), product + " 1.2.3 is available. Install it now? The app will restart.");
    EXPECT_EQ(update_body_de("1.2.3"),
              product + " 1.2.3 ist verfügbar. Jetzt installieren? Die App startet danach neu.");
    EXPECT_EQ(update_body_hu("1.2.3"),
              "A " + product + " 1.2.3 elérhető. Telepíted most? Az alkalmazás ezután újraindul.");
    EXPECT_EQ(update_body_tr("1.2.3"),
              product + " 1.2.3 kullanıma hazır. Şimdi yüklensin mi? Uygulama yeniden başlayacak.");
    // The version goes in unchanged, whatever it holds.
    EXPECT_EQ(update_body_en("{} 2.0.0-rc.1+ü"),
              product + " {} 2.0.0-rc.1+ü is available. Install it now? The app will restart.");
}

TEST_F(UpdatePromptTest, ProductNameIsTavroByDefault) { EXPECT_EQ(product, "Tavro"); }

TEST_F(UpdatePromptTest, FirstPreferredLanguageChoosesTheTexts) {
    // Only the language before any region decides, and ASCII case is ignored, so "DE-CH" and "TR"
    // pick their texts. A lone "d", an unknown language, or a known one that comes only later in
    // the list falls back to English. A non-ASCII letter before "de" keeps the entry from counting
    // as German.
    const std::vector<std::pair<std::vector<std::string>, std::string_view>> cases = {
        {{}, "Update available"},
        {{"de-DE"}, "Update verfügbar"},
        {{"DE-CH"}, "Update verfügbar"},
        {{"de"}, "Update verfügbar"},
        {{"de-AT", "en-US"}, "Update verfügbar"},
        {{"hu-HU"}, "Frissítés érhető el"},
        {{"tr-TR"}, "Güncelleme mevcut"},
        {{"TR"}, "Güncelleme mevcut"},
        {{"en-GB"}, "Update available"},
        {{"hr-HR"}, "Update available"},
        {{"fr-FR", "de-DE"}, "Update available"},
        {{"d"}, "Update available"},
        {{"\xC4\xB0"
          "de"},
         "Update available"},  // capital I with dot above
        {{"\xE2\x84\xAA"
          "de"},
         "Update available"},  // Kelvin sign
    };
    for (const auto& [languages, title] : cases) {
        set_languages(languages);
        EXPECT_EQ(update_prompt_texts(*platform).title, title) << testing::PrintToString(languages);
    }
}

// The first entry comes back exactly as reported, region included; an empty list gives nothing.
TEST_F(UpdatePromptTest, PreferredLanguageIsTheFirstEntry) {
    set_languages({});
    EXPECT_EQ(preferred_ui_language(*platform), std::nullopt);
    set_languages({"hu-HU", "de-DE"});
    EXPECT_EQ(preferred_ui_language(*platform), "hu-HU");
}

TEST_F(UpdatePromptTest, AsksWithTwoButtonsAndAnswersTheFirst) {
    // The app gets the dialog plug-in, which the prompt needs.
    auto app = test::make_app({runtime::dialog::init()});
    for (const bool first : {true, false}) {
        {
            auto lock = fake::lock();
            // The fake's answer stands for the user's choice, true for the first button, and the
            // returned Result must carry it unchanged.
            fake::settings().answer_dialog = [first](const runtime::MessageDialogOptions&) { return first; };
        }
        EXPECT_EQ(prompt_for_update(app.clone(), "1.2.3", UPDATE_PROMPT_TABLE[1]), runtime::Result<bool>(first));
    }
    auto lock = fake::lock();
    // Each call records one dialog, and the first dialog is checked against the German entry of
    // the table.
    ASSERT_EQ(fake::record().dialogs.size(), 2u);
    const auto& dialog = fake::record().dialogs.front();
    EXPECT_EQ(dialog.title, "Update verfügbar");
    EXPECT_EQ(dialog.message, update_body_de("1.2.3"));
    EXPECT_EQ(dialog.kind, runtime::MessageDialogOptions::Kind::info);
    EXPECT_THAT(dialog.buttons, testing::ElementsAre("Installieren", "Später"));
}

TEST_F(UpdatePromptTest, FailsWithoutTheDialogPlugin) {
    auto app = test::make_app();
    // Without the dialog plug-in the prompt fails with an internal error, and no dialog is
    // recorded.
    const auto answer = prompt_for_update(app, "1.2.3", UPDATE_PROMPT_TABLE[0]);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, runtime::ErrorCode::internal);
    auto lock = fake::lock();
    EXPECT_TRUE(fake::record().dialogs.empty());
}

}  // namespace
}  // namespace tavro
