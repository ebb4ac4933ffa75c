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

    // Stored form: an object with the string members "id" and "displayName"; both are required and
    // other members are ignored.
    OrderedJson toJson() const {
        OrderedJson object = OrderedJson::object();
        object["id"] = id;
        object["displayName"] = displayName;
        return object;
    }
    static std::optional<TranslationLanguage> fromJson(const Json& object) {
        auto id = json::stringField(object, "id");
        auto displayName = json::stringField(object, "displayName");
        if (!id || !displayName) return std::nullopt;
        return TranslationLanguage{std::move(*id), std::move(*displayName)};
    }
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
