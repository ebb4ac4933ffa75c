#include "Transcription/LanguageRouter.h"

#include "Transcription/LocalModelCatalog.h"

#include <gtest/gtest.h>

#include <set>

namespace talvora {
namespace {

using ID = TranscriptionEngineID;
using Coverage = LanguageCoverage;

const LanguageRouter::InstalledCheck kNothingInstalled = [](ID, const std::string&) { return false; };

LanguageRouter::InstalledCheck installedOnly(std::set<std::string> variants) {
    return [variants](ID, const std::string& variant) { return variants.count(variant) > 0; };
}

std::vector<std::string> routeIds(const std::vector<LanguageRoute>& routes) {
    std::vector<std::string> ids;
    for (const auto& r : routes) ids.push_back(r.id());
    return ids;
}

TEST(LanguageRouterTest, NormalizesLanguagesAndLocales) {
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "en"}, {" EN ", "en"}, {"EN_us", "en_us"}, {"zh-Hans-CN", "zh"},
        {"-de", "de"},   {"", ""},       {"-", "-"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(LanguageRouter::normalize(input), expected) << input;
}

TEST(LanguageRouterTest, RoutesPutInstalledModelsFirstThenTheBestRated) {
    struct Case {
        const char* name;
        const char* language;
        std::vector<std::string> locales;
        std::set<std::string> installed;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing downloaded",
         "en",
         {"en-US"},
         {},
         {"appleSpeech//en-US", "whisper/openai_whisper-large-v3-v20240930_turbo/en", "parakeet/v3/en",
          "whisper/openai_whisper-small/en", "whisper/openai_whisper-base/en"}},
        {"Whisper Small downloaded",
         "en",
         {"en-US"},
         {"openai_whisper-small"},
         {"appleSpeech//en-US", "whisper/openai_whisper-small/en",
          "whisper/openai_whisper-large-v3-v20240930_turbo/en", "parakeet/v3/en",
          "whisper/openai_whisper-base/en"}},
        {"the first matching locale, passed on as given",
         "EN-us",
         {"de-DE", "en-GB", "en-US"},
         {},
         {"appleSpeech//en-GB", "whisper/openai_whisper-large-v3-v20240930_turbo/en", "parakeet/v3/en",
          "whisper/openai_whisper-small/en", "whisper/openai_whisper-base/en"}},
        {"Hawaiian: Whisper only",
         "haw",
         {"en-US"},
         {},
         {"whisper/openai_whisper-large-v3-v20240930_turbo/haw", "whisper/openai_whisper-small/haw",
          "whisper/openai_whisper-base/haw"}},
        {"Hindi: no Parakeet route",
         "hi",
         {"hi-IN"},
         {"v3"},
         {"appleSpeech//hi-IN", "whisper/openai_whisper-large-v3-v20240930_turbo/hi",
          "whisper/openai_whisper-small/hi", "whisper/openai_whisper-base/hi"}},
        {"blank", "  ", {"en-US"}, {}, {}},
        {"no engine knows it", "xx", {"en-US"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto routes = LanguageRouter::routes(c.language, c.locales, installedOnly(c.installed));
        EXPECT_EQ(routeIds(routes), c.expected);
        for (const auto& route : routes)
            EXPECT_EQ(route.isInstalled,
                      route.engine == ID::AppleSpeech || c.installed.count(route.variant) > 0);
    }
}

TEST(LanguageRouterTest, CoverageOfTheChosenLanguages) {
    const std::unordered_set<std::string> platform{"en", "de"};
    struct Case {
        std::vector<std::string> chosen;
        bool detects;
        Coverage expected;
    };
    const Case cases[] = {
        {{}, false, Coverage::unconstrained()},
        {{"en"}, false, Coverage::all()},
        {{"hi"}, false, Coverage::none()},
        {{"en", "hi"}, true, Coverage::partial({"hi"})},
        {{"hi", "ja"}, true, Coverage::none()},
        {{"en", "de"}, true, Coverage::all()},
        // One language at a time: several chosen are covered in part only, never all or none.
        {{"en", "de"}, false, Coverage::partial({"en", "de"})},
        {{"en", "hi"}, false, Coverage::partial({"hi"})},
        {{"hi", "ja"}, false, Coverage::partial({"hi", "ja"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageRouter::coverage(platform, c.chosen, c.detects), c.expected);
}

TEST(LanguageRouterTest, EngineOptionsOrderAndCoverage) {
    // Nothing chosen: every option fits; installed first, then by rating.
    auto open = LanguageRouter::engineOptions({}, {"en-US"}, installedOnly({"openai_whisper-base"}));
    ASSERT_EQ(open.size(), 5u);
    std::vector<std::string> ids;
    for (const auto& o : open) {
        ids.push_back(o.id());
        EXPECT_EQ(o.coverage, Coverage::unconstrained());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"appleSpeech/", "whisper/openai_whisper-base",
                                             "whisper/openai_whisper-large-v3-v20240930_turbo", "parakeet/v3",
                                             "whisper/openai_whisper-small"}));
    EXPECT_FALSE(open[0].model);
    EXPECT_TRUE(open[0].isInstalled);

    // Hindi chosen: the models that cover it first, Parakeet last.
    auto hindi = LanguageRouter::engineOptions({"HI"}, {"hi-IN"}, kNothingInstalled);
    ids.clear();
    for (const auto& o : hindi) ids.push_back(o.id());
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "appleSpeech/", "whisper/openai_whisper-large-v3-v20240930_turbo",
                       "whisper/openai_whisper-small", "whisper/openai_whisper-base", "parakeet/v3"}));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(hindi[i].coverage, Coverage::all()) << ids[i];
    EXPECT_EQ(hindi[4].coverage, Coverage::none());

    // English and Hindi: Parakeet lacks Hindi; the platform handles one at a time.
    auto mixed = LanguageRouter::engineOptions({"en", "hi-IN", " "}, {"en-US", "hi-IN"}, kNothingInstalled);
    for (const auto& o : mixed) {
        if (o.engine == ID::Parakeet) {
            EXPECT_EQ(o.coverage, Coverage::partial({"hi"}));
        } else if (o.engine == ID::AppleSpeech) {
            EXPECT_EQ(o.coverage, Coverage::partial({"en", "hi"}));
        }
    }
    // The partly covering options come after the fitting ones.
    EXPECT_EQ(mixed[0].engine, ID::Whisper);
    EXPECT_EQ(mixed.back().engine, ID::Parakeet);
}

TEST(LanguageRouterTest, AllLanguagesAreNamedAndSortedByName) {
    auto languages = LanguageRouter::allLanguages({}, "en");
    ASSERT_EQ(languages.size(), 99u); // the Parakeet set lies inside the Whisper set
    std::set<std::string> codes;
    for (const auto& [code, name] : languages) codes.insert(code);
    EXPECT_EQ(codes, std::set<std::string>(LocalModelCatalog::whisperLanguages().begin(),
                                           LocalModelCatalog::whisperLanguages().end()));
    auto nameOf = [&](const std::string& code) {
        for (const auto& [c, name] : languages)
            if (c == code) return name;
        return std::string();
    };
    EXPECT_EQ(nameOf("de"), "German");
    EXPECT_EQ(nameOf("haw"), "Hawaiian");
    auto position = [&](const std::string& name) {
        for (size_t i = 0; i < languages.size(); ++i)
            if (languages[i].second == name) return i;
        return languages.size();
    };
    // Sorted the way a reader of English expects: accents do not come after every plain letter.
    EXPECT_EQ(languages.front().second, "Afrikaans");
    EXPECT_LT(position("M\u0101ori"), position("Marathi"));
    EXPECT_LT(position("Haitian Creole"), position("Hausa"));
    EXPECT_LT(position("Hausa"), position("Hawaiian"));
    EXPECT_LT(position("Hawaiian"), languages.size());
    auto withPlatform = LanguageRouter::allLanguages({"yue-HK", "en-US", ""}, "en");
    EXPECT_EQ(withPlatform.size(), 100u);
    auto german = LanguageRouter::allLanguages({}, "de");
    EXPECT_EQ(german.size(), 99u);
    bool namedInGerman = false;
    for (const auto& [code, name] : german) namedInGerman |= code == "de" && name == "Deutsch";
    EXPECT_TRUE(namedInGerman);
}

TEST(LanguageRouterTest, RouteIdentityAndHash) {
    LanguageRoute a{ID::AppleSpeech, "", "en-US", true};
    EXPECT_EQ(a.id(), "appleSpeech//en-US");
    LanguageRoute b = a;
    EXPECT_EQ(std::hash<LanguageRoute>{}(a), std::hash<LanguageRoute>{}(b));
    b.isInstalled = false;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace talvora
