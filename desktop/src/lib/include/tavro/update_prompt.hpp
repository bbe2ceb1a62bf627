#pragma once

// The question the update service asks before it installs an update, in the
// user's language.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/runtime/app.hpp"
#include "tavro/runtime/error.hpp"

namespace tavro {

struct UpdatePromptTexts {
    std::string_view title;
    std::string (*body)(std::string_view version);
    std::string_view install;  // the first button; choosing it answers yes
    std::string_view later;
};

// The bodies: the template of the language with the version put in unchanged.
std::string update_body_en(std::string_view version);
std::string update_body_de(std::string_view version);
std::string update_body_hu(std::string_view version);
std::string update_body_tr(std::string_view version);

// English, German, Hungarian, Turkish.
inline constexpr std::array<UpdatePromptTexts, 4> UPDATE_PROMPT_TABLE = {{
    {"Update available", update_body_en, "Install", "Later"},
    {"Update verfügbar", update_body_de, "Installieren", "Später"},
    {"Frissítés érhető el", update_body_hu, "Telepítés", "Később"},
    {"Güncelleme mevcut", update_body_tr, "Yükle", "Sonra"},
}};

// The user's most preferred UI language, if the platform names one.
std::optional<std::string> preferred_ui_language(const runtime::Backend& platform);

// The texts for a language tag: its first two letters in lower case choose
// German ("de"), Hungarian ("hu") or Turkish ("tr"); anything else, English.
UpdatePromptTexts update_prompt_texts_for(std::string_view language);

// The texts for the user's most preferred UI language, asked anew each call.
UpdatePromptTexts update_prompt_texts(const runtime::Backend& platform);

// Asks whether to install the version now: true only for the install button.
// Blocks until the user answers, so it must not run on the main thread.
// An internal error when the message-dialog plug-in is not registered or the
// request is dropped unanswered.
runtime::Result<bool> prompt_for_update(runtime::AppHandle app, std::string version, UpdatePromptTexts texts);

}  // namespace tavro
