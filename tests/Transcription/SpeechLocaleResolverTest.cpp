#include "Transcription/SpeechLocaleResolver.h"

#include "Transcription/SpeechAnalyzerServiceError.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"

#include <gtest/gtest.h>

#include <ostream>

namespace talvora {
namespace {

std::vector<SpeechLocale> locales(std::initializer_list<const char*> identifiers) {
    std::vector<SpeechLocale> out;
    for (const char* id : identifiers) out.emplace_back(id);
    return out;
}

struct ResolveCase {
    const char* name;
    std::string preference;
    std::string system;
    std::vector<SpeechLocale> supported;
    std::string expected; // locale identifier, or the error message
    bool fails = false;
};
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveTable : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTable, ResolvesThePreference) {
    const auto& c = GetParam();
    auto resolved = SpeechLocaleResolver::resolve(c.preference, c.supported, SpeechLocale(c.system));
    if (c.fails) {
        ASSERT_FALSE(resolved.ok());
        EXPECT_EQ(resolved.error().message, c.expected);
    } else {
        ASSERT_TRUE(resolved.ok()) << resolved.error().message;
        EXPECT_EQ(resolved.value().identifier(), c.expected);
    }
}

const std::string kUnavailable = SpeechAnalyzerServiceError::transcriberUnavailable().message;

INSTANTIATE_TEST_SUITE_P(
    SpeechLocaleResolver, ResolveTable,
    ::testing::Values(
        ResolveCase{"AutoFollowsTheSystemRegion", "auto", "fr-CA", locales({"fr-FR", "fr-CA"}), "fr-CA"},
        ResolveCase{"AutoCapitalised", "Auto", "fr-CA", locales({"fr-FR", "fr-CA"}), "fr-CA"},
        ResolveCase{"AutoUpperCaseWithSpaces", " AUTO ", "fr-CA", locales({"fr-FR", "fr-CA"}), "fr-CA"},
        ResolveCase{"EmptyMeansAuto", "", "fr-CA", locales({"fr-FR", "fr-CA"}), "fr-CA"},
        ResolveCase{"AutoFallsBackToTheSystemLanguage", "auto", "fr-CA", locales({"fr-FR", "en-US"}),
                    "fr-FR"},
        ResolveCase{"AutoPrefersUsEnglish", "auto", "sv-SE", locales({"en-GB", "en-US", "de-DE"}), "en-US"},
        ResolveCase{"AutoTakesAnyEnglish", "auto", "sv-SE", locales({"en-GB", "de-DE"}), "en-GB"},
        ResolveCase{"AutoTakesTheFirstSupported", "auto", "sv-SE", locales({"de-DE", "ja-JP"}), "de-DE"},
        ResolveCase{"AutoFromAPosixStyleSystemLocale", "auto", "de_AT", locales({"de-DE", "de-AT"}), "de-AT"},
        ResolveCase{"LegacyAlias", "Hinglish", "en-US", locales({"en-US", "en-IN"}), "en-IN"},
        ResolveCase{"LegacyAliasByLanguage", "gujlish", "en-US", locales({"en-GB", "hi-IN"}), "en-GB"},
        ResolveCase{"LanguageCodeTakesTheFirstOfThatLanguage", "de", "en-US",
                    locales({"en-US", "de-CH", "de-DE"}), "de-CH"},
        ResolveCase{"RegionCodeWhenSupported", "de-AT", "en-US", locales({"de-DE", "de-AT"}), "de-AT"},
        ResolveCase{"RegionCodeFallsBackToItsLanguage", "de-AT", "en-US", locales({"de-DE", "fr-FR"}),
                    "de-DE"},
        ResolveCase{"UnderscoreAndCaseAreSpellings", " en_us ", "de-DE", locales({"en-GB", "en-US"}),
                    "en-US"},
        ResolveCase{"UnsupportedNamesThePreference", "xx-YY", "en-US", locales({"en-US"}),
                    "The language \"xx-YY\" is not supported by the on-device speech model.", true},
        ResolveCase{"UnsupportedNamesTheTrimmedPreference", " xx-YY ", "en-US", locales({"en-US"}),
                    "The language \"xx-YY\" is not supported by the on-device speech model.", true},
        ResolveCase{"NotALocaleAtAll", "klingon please", "en-US", locales({"en-US"}),
                    "The language \"klingon please\" is not supported by the on-device speech model.", true},
        ResolveCase{"NothingSupportedEvenForAuto", "auto", "en-US", {}, kUnavailable, true},
        ResolveCase{"NothingSupported", "de", "en-US", {}, kUnavailable, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechLocaleResolver, PickerOptionsStartWithAutoThenSortByNameInTheSystemLanguage) {
    auto supported = locales({"en-US", "de-DE", "fr-FR"});
    auto english = SpeechLocaleResolver::pickerOptions(supported, SpeechLocale("en-US"));
    EXPECT_EQ(english, (std::vector<SpeechPickerOption>{{"auto", "Auto (System Language)"},
                                                        {"en-US", "English (United States)"},
                                                        {"fr-FR", "French (France)"},
                                                        {"de-DE", "German (Germany)"}}));
    // In German the same locales sort differently: Deutsch, Englisch, Französisch.
    auto german = SpeechLocaleResolver::pickerOptions(supported, SpeechLocale("de-DE"));
    ASSERT_EQ(german.size(), 4u);
    EXPECT_EQ(german[1].code, "de-DE");
    EXPECT_EQ(german[2].code, "en-US");
    EXPECT_EQ(german[3].code, "fr-FR");
}

TEST(SpeechLocaleResolver, PickerOptionsWithoutSupportedLocalesOfferOnlyAuto) {
    EXPECT_EQ(SpeechLocaleResolver::pickerOptions({}, SpeechLocale("en-US")),
              (std::vector<SpeechPickerOption>{{"auto", "Auto (System Language)"}}));
}

TEST(SpeechLocaleResolver, ResolvesAgainstThePlatformAndCountsAMissingAnswerAsNoLocale) {
    ManualScheduler scheduler;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale system("de-DE");
    SpeechAnalyzerEnvironment environment{speech, system, scheduler, "test"};
    speech.supported = {"en-US", "de-DE"};

    std::optional<Result<SpeechLocale, Error>> resolved;
    SpeechLocaleResolver::resolve(environment, "auto", [&](Result<SpeechLocale, Error> r) { resolved = r; });
    scheduler.runPending();
    ASSERT_TRUE(resolved && resolved->ok());
    EXPECT_EQ(resolved->value().identifier(), "de-DE");

    // A platform that never answers: after the query's time limit, as if it supported nothing.
    speech.answerLocaleQueries = false;
    resolved.reset();
    SpeechLocaleResolver::resolve(environment, "auto", [&](Result<SpeechLocale, Error> r) { resolved = r; });
    scheduler.advance(9.999);
    EXPECT_FALSE(resolved);
    scheduler.advance(0.001);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->error(), SpeechAnalyzerServiceError::transcriberUnavailable());
}

TEST(SpeechLocale, NormalisesSpellingsAndNamesLocales) {
    EXPECT_EQ(SpeechLocale("en_us").identifier(), "en-US");
    EXPECT_EQ(SpeechLocale("EN-gb").languageCode(), "en");
    EXPECT_EQ(SpeechLocale("zh_Hant_TW").identifier(), "zh-Hant-TW");
    EXPECT_EQ(SpeechLocale::displayNameOrIdentifier("en-US", SpeechLocale("en-US")),
              "English (United States)");
    EXPECT_EQ(SpeechLocale::displayNameOrIdentifier("de", SpeechLocale("en-US")), "German");
    EXPECT_EQ(SpeechLocale::displayNameOrIdentifier("en-US", SpeechLocale("de-DE")),
              "Englisch (Vereinigte Staaten)");
    EXPECT_EQ(SpeechLocale::displayName("xx", SpeechLocale("en-US")), std::nullopt);
    EXPECT_EQ(SpeechLocale::displayNameOrIdentifier("xx", SpeechLocale("en-US")), "xx");
}

} // namespace
} // namespace talvora
