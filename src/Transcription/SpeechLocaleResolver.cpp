#include "Transcription/SpeechLocaleResolver.h"

#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "foundation/Text.h"

#include <algorithm>
#include <cctype>

namespace talvora {
namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<SpeechLocale> preferredEnglish(const std::vector<SpeechLocale>& candidates) {
    for (const auto& candidate : candidates)
        if (candidate.identifier() == "en-US") return candidate;
    for (const auto& candidate : candidates)
        if (candidate.languageCode() == "en") return candidate;
    return std::nullopt;
}

} // namespace

const std::set<std::string>& SpeechLocaleResolver::autoValues() {
    static const std::set<std::string> values{"", "auto"};
    return values;
}

const std::map<std::string, std::string>& SpeechLocaleResolver::legacyAliases() {
    static const std::map<std::string, std::string> aliases{{"hinglish", "en-IN"}, {"gujlish", "en-IN"}};
    return aliases;
}

std::optional<SpeechLocale> SpeechLocaleResolver::bestMatch(const SpeechLocale& wanted,
                                                            const std::vector<SpeechLocale>& candidates) {
    for (const auto& candidate : candidates)
        if (candidate.identifier() == wanted.identifier()) return candidate;
    if (!wanted.languageCode().empty()) {
        for (const auto& candidate : candidates)
            if (candidate.languageCode() == wanted.languageCode()) return candidate;
    }
    return std::nullopt;
}

Result<SpeechLocale, Error> SpeechLocaleResolver::resolve(const std::string& preference,
                                                          const std::vector<SpeechLocale>& supported,
                                                          const SpeechLocale& current) {
    const std::string trimmed(text::trimmed(preference));
    if (supported.empty()) return fail(SpeechAnalyzerServiceError::transcriberUnavailable());
    const std::string key = lowercased(trimmed);
    if (autoValues().count(key)) {
        if (auto match = bestMatch(current, supported)) return *match;
        if (auto english = preferredEnglish(supported)) return *english;
        return supported.front();
    }
    auto alias = legacyAliases().find(key);
    SpeechLocale wanted(alias != legacyAliases().end() ? alias->second : trimmed);
    if (auto match = bestMatch(wanted, supported)) return *match;
    return fail(SpeechAnalyzerServiceError::unsupportedLocale(trimmed));
}

std::vector<SpeechPickerOption>
SpeechLocaleResolver::pickerOptions(const std::vector<SpeechLocale>& supported, const SpeechLocale& current) {
    std::vector<SpeechPickerOption> options;
    options.reserve(supported.size());
    for (const auto& locale : supported)
        options.push_back(
            {locale.identifier(), SpeechLocale::displayNameOrIdentifier(locale.identifier(), current)});
    auto less = SpeechLocale::localizedLess(current);
    std::stable_sort(
        options.begin(), options.end(),
        [&less](const SpeechPickerOption& a, const SpeechPickerOption& b) { return less(a.name, b.name); });
    options.insert(options.begin(), SpeechPickerOption{"auto", "Auto (System Language)"});
    return options;
}

void SpeechLocaleResolver::supportedLocales(const SpeechAnalyzerEnvironment& environment,
                                            std::function<void(std::vector<SpeechLocale>)> completion) {
    OnDeviceSpeech* speech = &environment.speech;
    SpeechAnalyzerService::bounded<std::vector<std::string>>(
        environment.scheduler, SpeechAnalyzerService::kQueryTimeout,
        [speech](std::function<void(std::vector<std::string>)> reply) {
            speech->supportedLocales(std::move(reply));
        },
        [completion = std::move(completion)](std::optional<std::vector<std::string>> identifiers) {
            std::vector<SpeechLocale> locales;
            if (!identifiers) {
                SpeechAnalyzerService::log().error("supported locales did not arrive in time");
            } else {
                for (const auto& identifier : *identifiers) locales.emplace_back(identifier);
            }
            completion(std::move(locales));
        });
}

void SpeechLocaleResolver::resolve(const SpeechAnalyzerEnvironment& environment,
                                   const std::string& preference,
                                   std::function<void(Result<SpeechLocale, Error>)> completion) {
    SystemLocale* systemLocale = &environment.systemLocale;
    supportedLocales(environment, [preference, systemLocale,
                                   completion = std::move(completion)](std::vector<SpeechLocale> supported) {
        completion(resolve(preference, supported, SpeechLocale(systemLocale->currentIdentifier())));
    });
}

void SpeechLocaleResolver::pickerOptions(const SpeechAnalyzerEnvironment& environment,
                                         std::function<void(std::vector<SpeechPickerOption>)> completion) {
    SystemLocale* systemLocale = &environment.systemLocale;
    supportedLocales(
        environment, [systemLocale, completion = std::move(completion)](std::vector<SpeechLocale> supported) {
            completion(pickerOptions(supported, SpeechLocale(systemLocale->currentIdentifier())));
        });
}

} // namespace talvora
