#include "Transcription/SpokenLanguageSelection.h"

#include "Transcription/EngineLanguageCode.h"
#include "Transcription/LanguageText.h"
#include "Transcription/SpeechLocaleResolver.h"

#include <algorithm>

namespace talvora {

void SpokenLanguageSelection::migrateIfNeeded(std::string_view oldValue, SettingsStore& defaults) {
    if (defaults.contains(kLanguagesKey)) return;
    std::string value = languagetext::trimmedLowercased(oldValue);
    std::vector<std::string> languages;
    if (!value.empty() && value != "auto") {
        if (auto code = EngineLanguageCode::code(value)) languages.push_back(*code);
    }
    defaults.set(kLanguagesKey, Value::stringArray(languages));
}

void SpokenLanguageSelection::migrateIfNeeded(SettingsStore& defaults) {
    migrateIfNeeded(defaults.stringValue(kLegacyLanguageKey).value_or("auto"), defaults);
}

std::vector<std::string> SpokenLanguageSelection::normalized(const std::vector<std::string>& languages) {
    std::vector<std::string> out;
    for (const auto& language : languages) {
        std::string code =
            languagetext::firstDashPiece(languagetext::trimmedLowercased(language)).value_or("");
        if (code.empty() || code == "auto" || std::find(out.begin(), out.end(), code) != out.end()) continue;
        out.push_back(std::move(code));
    }
    return out;
}

std::vector<std::string> SpokenLanguageSelection::spokenLanguages(const SettingsStore& defaults,
                                                                  std::string_view preference,
                                                                  std::string_view systemLocale) {
    if (auto stored = defaults.stringArrayValue(kLanguagesKey)) {
        std::vector<std::string> languages = normalized(*stored);
        if (!languages.empty()) return languages;
    }
    std::string value = languagetext::trimmedLowercased(preference);
    if (value.empty() || value == "auto") return normalized({std::string(systemLocale)});
    auto alias = SpeechLocaleResolver::legacyAliases().find(value);
    return normalized({alias != SpeechLocaleResolver::legacyAliases().end() ? alias->second : value});
}

} // namespace talvora
