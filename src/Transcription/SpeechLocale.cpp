#include "Transcription/SpeechLocale.h"

#include <algorithm>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace talvora {
namespace {

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::Locale icuLocale(std::string_view identifier) {
    std::string tag(identifier);
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
    return locale;
}

} // namespace

SpeechLocale::SpeechLocale(std::string_view identifier) {
    icu::Locale locale = icuLocale(identifier);
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_SUCCESS(status) && !tag.empty() && tag != "und") {
        identifier_ = tag;
        languageCode_ = locale.getLanguage();
    } else {
        // Not a well-formed tag: keep the text so it can still be compared and shown.
        identifier_ = std::string(identifier);
        languageCode_ = identifier_.substr(0, identifier_.find_first_of("-_"));
        std::transform(languageCode_.begin(), languageCode_.end(), languageCode_.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
}

std::optional<std::string> SpeechLocale::displayName(const std::string& identifier,
                                                     const SpeechLocale& displayLocale) {
    icu::Locale locale = icuLocale(identifier);
    if (std::string(locale.getLanguage()).empty()) return std::nullopt;
    icu::Locale inLocale = icuLocale(displayLocale.identifier());
    icu::UnicodeString language;
    locale.getDisplayLanguage(inLocale, language);
    // Without a name for the language the library spells out the code itself: treat that as unknown.
    if (toUtf8(language) == locale.getLanguage()) return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayName(inLocale, name);
    std::string text = toUtf8(name);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string SpeechLocale::displayNameOrIdentifier(const std::string& identifier,
                                                  const SpeechLocale& displayLocale) {
    return displayName(identifier, displayLocale).value_or(identifier);
}

std::function<bool(const std::string&, const std::string&)>
SpeechLocale::localizedLess(const SpeechLocale& displayLocale) {
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icuLocale(displayLocale.identifier()), status));
    if (U_FAILURE(status) || !collator) return std::less<std::string>();
    collator->setStrength(icu::Collator::SECONDARY); // ignore case, keep accents
    return [collator](const std::string& a, const std::string& b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        UCollationResult result = collator->compareUTF8(a, b, compareStatus);
        if (U_FAILURE(compareStatus)) return a < b;
        return result == UCOL_LESS;
    };
}

} // namespace talvora
