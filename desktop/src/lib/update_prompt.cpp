#include "tavro/update_prompt.hpp"

#include <utility>

#include "tavro/build_settings.hpp"
#include "tavro/runtime/plugins/dialog.hpp"
#include "tavro/runtime/text.hpp"

namespace tavro {
namespace {

std::string body(std::string_view before, std::string_view version, std::string_view after) {
    std::string text(before);
    text.append(version).append(after);
    return text;
}

std::string product_word() { return settings::product_name; }

}  // namespace

std::string update_body_en(std::string_view version) {
    return body(product_word() + " ", version, " is available. Install it now? The app will restart.");
}

std::string update_body_de(std::string_view version) {
    return body(product_word() + " ", version, " ist verfügbar. Jetzt installieren? Die App startet danach neu.");
}

std::string update_body_hu(std::string_view version) {
    return body("A " + product_word() + " ", version, " elérhető. Telepíted most? Az alkalmazás ezután újraindul.");
}

std::string update_body_tr(std::string_view version) {
    return body(product_word() + " ", version, " kullanıma hazır. Şimdi yüklensin mi? Uygulama yeniden başlayacak.");
}

std::optional<std::string> preferred_ui_language(const runtime::Backend& platform) {
    auto languages = platform.preferred_ui_languages();
    if (languages.empty()) return std::nullopt;
    return std::move(languages.front());
}

UpdatePromptTexts update_prompt_texts_for(std::string_view language) {
    // ASCII lower case: for the two-letter test it gives the same answer as
    // full Unicode lower-casing. The only characters outside ASCII whose lower
    // case begins with an ASCII letter are U+0130 (to "i") and U+212A (to "k"),
    // and neither letter starts a supported language, so no text can be turned
    // into "de", "hu" or "tr" that is not one of them already.
    const auto lowered = runtime::ascii_lower(language);
    if (lowered.size() < 2) return UPDATE_PROMPT_TABLE[0];
    const std::string_view code = std::string_view(lowered).substr(0, 2);
    if (code == "de") return UPDATE_PROMPT_TABLE[1];
    if (code == "hu") return UPDATE_PROMPT_TABLE[2];
    if (code == "tr") return UPDATE_PROMPT_TABLE[3];
    return UPDATE_PROMPT_TABLE[0];
}

UpdatePromptTexts update_prompt_texts(const runtime::Backend& platform) {
    return update_prompt_texts_for(preferred_ui_language(platform).value_or(""));
}

runtime::Result<bool> prompt_for_update(runtime::AppHandle app, std::string version, UpdatePromptTexts texts) {
    auto service = runtime::dialog::dialog(app);
    if (!service) return std::unexpected(std::move(service.error()));
    auto message = texts.body(version);
    return (*service)
        ->message(app, std::move(message))
        .title(std::string(texts.title))
        .buttons(std::string(texts.install), std::string(texts.later))
        .blocking_show();
}

}  // namespace tavro
