#pragma once

#include "foundation/SettingsStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The languages the user speaks, stored as a list of lower-case codes under "transcription_languages"
// (empty: no restriction). Created once from the older single-language setting "transcription_language".
struct SpokenLanguageSelection {
    static constexpr const char* kLanguagesKey = "transcription_languages";
    static constexpr const char* kLegacyLanguageKey = "transcription_language";

    // Writes the list from the older value ("auto", a code, en-GB, "hinglish") when the store holds
    // nothing at all under the key; an existing value of any type, an empty list included, is kept.
    static void migrateIfNeeded(std::string_view oldValue, SettingsStore& defaults);
    // The same, reading the older value from its own key (absent reads as "auto").
    static void migrateIfNeeded(SettingsStore& defaults);
    // Trimmed, lower-cased, cut at the first "-", without "auto", blanks and repeats; first-seen order.
    static std::vector<std::string> normalized(const std::vector<std::string>& languages);
    // The languages the user speaks, as codes: the stored list when it names any; else the
    // single-language preference (a code, a locale or a legacy alias such as "hinglish"); for "auto" or
    // a blank one, the language of the system locale ("de-DE" gives "de"). Empty when none is known.
    static std::vector<std::string> spokenLanguages(const SettingsStore& defaults,
                                                    std::string_view preference,
                                                    std::string_view systemLocale);
};

} // namespace talvora
