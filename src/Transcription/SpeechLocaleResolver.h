#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/SpeechLocale.h"
#include "foundation/Error.h"
#include "foundation/Result.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvora {

// One entry of a spoken-language picker.
struct SpeechPickerOption {
    std::string code;
    std::string name;

    bool operator==(const SpeechPickerOption&) const = default;
};

// Turns the spoken-language preference ("auto", a language or locale code, or a legacy alias) into one of
// the locales the on-device transcriber supports, and lists those locales for language pickers.
class SpeechLocaleResolver {
public:
    // Preferences (lower-cased and trimmed) that mean "follow the system language".
    static const std::set<std::string>& autoValues();
    static const std::map<std::string, std::string>& legacyAliases();

    // The locale for a preference. Fails with transcriberUnavailable when no locale is supported and with
    // unsupportedLocale when nothing matches. The completion runs on the environment's scheduler.
    static void resolve(const SpeechAnalyzerEnvironment& environment, const std::string& preference,
                        std::function<void(Result<SpeechLocale, Error>)> completion);
    // ("auto", "Auto (System Language)") followed by the supported locales sorted by display name.
    static void pickerOptions(const SpeechAnalyzerEnvironment& environment,
                              std::function<void(std::vector<SpeechPickerOption>)> completion);

    // The same, for a known list of supported locales (in the platform's order) and the system locale.
    static Result<SpeechLocale, Error> resolve(const std::string& preference,
                                               const std::vector<SpeechLocale>& supported,
                                               const SpeechLocale& current);
    static std::vector<SpeechPickerOption> pickerOptions(const std::vector<SpeechLocale>& supported,
                                                         const SpeechLocale& current);

    // The first candidate with the wanted identifier, else the first with its language.
    static std::optional<SpeechLocale> bestMatch(const SpeechLocale& wanted,
                                                 const std::vector<SpeechLocale>& candidates);

    // Fetches the supported locales, waiting at most `kLocaleQueryTimeout`; a platform that does not
    // answer in time counts as supporting none. The completion runs on the environment's scheduler.
    static void supportedLocales(const SpeechAnalyzerEnvironment& environment,
                                 std::function<void(std::vector<SpeechLocale>)> completion);
};

} // namespace talvora
