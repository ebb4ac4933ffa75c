#include "Transcription/SpokenLanguageSelection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Codes = std::vector<std::string>;

TEST(SpokenLanguageSelectionTest, NormalizedTrimsLowerCasesCutsAtTheDashAndDropsRepeats) {
    struct Case {
        Codes input;
        Codes expected;
    };
    const Case cases[] = {
        {{" EN-us\n", "en", "Auto", "", "de-DE", "fr"}, {"en", "de", "fr"}},
        {{}, {}},
        {{"auto"}, {}},
        {{"-"}, {}},
        {{" AUTO ", "\u00A0", "--"}, {}},
        {{"haw", "zh-Hans", "pt_br"}, {"haw", "zh", "pt_br"}}, // not cut to two letters; only "-" separates
        {{"de", "fr", "DE-at", "-fr"}, {"de", "fr"}},          // first appearance decides the order
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenLanguageSelection::normalized(c.input), c.expected);
}

TEST(SpokenLanguageSelectionTest, MigratesTheOlderSettingOnce) {
    struct Case {
        const char* oldValue;
        Codes expected;
    };
    const Case cases[] = {
        {"auto", {}},         {"", {}},    {" Auto ", {}}, {"de", {"de"}}, {"en-GB", {"en"}},
        {"hinglish", {"en"}}, {"haw", {}}, // three letters: no engine code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldValue);
        SettingsStore defaults;
        SpokenLanguageSelection::migrateIfNeeded(c.oldValue, defaults);
        EXPECT_EQ(defaults.stringArrayValue("transcription_languages"), c.expected);
        // A second run keeps what the first wrote.
        SpokenLanguageSelection::migrateIfNeeded("fr", defaults);
        EXPECT_EQ(defaults.stringArrayValue("transcription_languages"), c.expected);
    }
}

TEST(SpokenLanguageSelectionTest, AnyExistingValueIsKept) {
    SettingsStore emptyList;
    emptyList.set("transcription_languages", Value::stringArray({}));
    SpokenLanguageSelection::migrateIfNeeded("de", emptyList);
    EXPECT_EQ(emptyList.stringArrayValue("transcription_languages"), Codes{});

    SettingsStore otherType;
    otherType.set("transcription_languages", Value("de"));
    SpokenLanguageSelection::migrateIfNeeded("fr", otherType);
    EXPECT_EQ(otherType.stringValue("transcription_languages"), "de");
}

TEST(SpokenLanguageSelectionTest, MigratesFromTheStoredSingleLanguage) {
    SettingsStore defaults;
    defaults.set("transcription_language", "pt-BR");
    SpokenLanguageSelection::migrateIfNeeded(defaults);
    EXPECT_EQ(defaults.stringArrayValue("transcription_languages"), Codes{"pt"});

    SettingsStore fresh;
    SpokenLanguageSelection::migrateIfNeeded(fresh);
    EXPECT_EQ(fresh.stringArrayValue("transcription_languages"), Codes{});
}

TEST(SpokenLanguageSelectionTest, SpokenLanguagesComeFromTheListThenThePreferenceThenTheSystem) {
    struct Case {
        const char* name;
        std::optional<Codes> list;
        const char* preference;
        const char* systemLocale;
        Codes expected;
    };
    const std::vector<Case> cases = {
        {"automatic follows the system language", std::nullopt, "auto", "de-DE", {"de"}},
        {"a blank preference is automatic", std::nullopt, " ", "fr-CA", {"fr"}},
        {"an explicit language wins over the system", std::nullopt, "de", "en-US", {"de"}},
        {"a locale preference gives its language", std::nullopt, "pt-BR", "en-US", {"pt"}},
        {"a legacy alias gives its language", std::nullopt, "Hinglish", "de-DE", {"en"}},
        {"the stored list wins", Codes{"EN", "de-AT", "en"}, "fr", "es-ES", {"en", "de"}},
        {"an empty list leaves the preference", Codes{}, "auto", "it-IT", {"it"}},
        {"nothing known", std::nullopt, "auto", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore defaults;
        if (c.list) defaults.set("transcription_languages", Value::stringArray(*c.list));
        EXPECT_EQ(SpokenLanguageSelection::spokenLanguages(defaults, c.preference, c.systemLocale),
                  c.expected);
    }
}

} // namespace
} // namespace talvora
