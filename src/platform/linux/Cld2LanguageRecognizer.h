#pragma once

#include "platform/LanguageRecognizer.h"

namespace talvora {

// Dominant-language recognition with CLD2. Where CLD2 finds no language (short texts, mostly), a text
// written in a script that belongs to one language (kana, Hangul, Thai, Greek, Hebrew, ...) is named
// after that script, using ICU's script data. Stateless: safe from any thread.
class Cld2LanguageRecognizer : public LanguageRecognizer {
public:
    std::optional<std::string> dominantLanguage(std::string_view text) override;
};

} // namespace talvora
