#pragma once

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A target language of the translator: its identifier ("ar", "zh-Hans", "pt-BR") and the name shown for
// it, fixed when the value is made. Two values are equal only when both strings are; the identifier alone
// is the language's identity.
struct TranslationLanguage {
    std::string id;
    std::string displayName;

    bool operator==(const TranslationLanguage&) const = default;

    // Stored form (the user's chosen target): {"id", "displayName"}, both strings and both required;
    // other members are ignored. Nothing for any other shape.
    OrderedJson toJson() const;
    static std::optional<TranslationLanguage> fromJson(const Json& object);
};

// Anything that translates text for the selection assistant. Held by reference, never owned, by the
// selection monitor and the action panel.
class TextTranslating {
public:
    virtual ~TextTranslating() = default;
    // The languages that may be chosen as targets, in menu order.
    virtual std::vector<TranslationLanguage> availableLanguages() = 0;
    // Translates `text` into `target`; `done` runs once, on the main thread, with the translation or an
    // error whose message is shown to the user as it stands.
    virtual void translate(std::string text, TranslationLanguage target,
                           std::function<void(Result<std::string, Error>)> done) = 0;
};

} // namespace talvora
