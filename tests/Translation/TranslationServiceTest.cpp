#include "Translation/TranslationService.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/fake/FakeTranslationEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace talvora {
namespace {

using Reply = FakeOnDeviceLanguageModel::Reply;
using PairStatus = TranslationPairStatus;

const TranslationLanguage kSpanish{"es", "Spanish"};
const TranslationLanguage kFrench{"fr", "French"};
const TranslationLanguage kCatalan{"ca", "Catalan"};

class TranslationServiceTest : public ::testing::Test {
protected:
    ManualScheduler main;
    FakeTranslationEngine engine;
    FakeLanguageRecognizer recognizer;
    FakeOnDeviceLanguageModel model{main};
    FakeSystemLocale locale{"en-US"};
    std::unique_ptr<TranslationService> service = std::make_unique<TranslationService>(
        TranslationService::Services{main, engine, recognizer, model, locale});

    struct Answer {
        std::optional<Result<std::string, Error>> result;
        int calls = 0;
    };

    std::shared_ptr<Answer> start(std::string text, TranslationLanguage target) {
        auto answer = std::make_shared<Answer>();
        service->translate(std::move(text), std::move(target), [answer](Result<std::string, Error> result) {
            ++answer->calls;
            answer->result = std::move(result);
        });
        service->waitForBackgroundWork();
        main.runPending();
        return answer;
    }
    // The answer that came at once (everything but a model reply that takes time).
    Result<std::string, Error> translate(std::string text, TranslationLanguage target) {
        auto answer = start(std::move(text), std::move(target));
        EXPECT_EQ(answer->calls, 1);
        if (!answer->result) return fail(Error("test", 0, "no answer"));
        return *answer->result;
    }
    static std::string message(const Result<std::string, Error>& result) {
        return result ? "ok: " + *result : result.error().message;
    }
};

TEST_F(TranslationServiceTest, TextOfOnlyWhiteSpaceIsRefusedBeforeAnythingIsAsked) {
    auto result = translate(" \n\t \n", kSpanish);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(translationerror::kDomain, translationerror::emptyInput));
    EXPECT_EQ(result.error().message, "There's no text to translate.");
    EXPECT_TRUE(recognizer.asked().empty());
    EXPECT_TRUE(engine.statusQueries().empty());
}

TEST_F(TranslationServiceTest, TextAlreadyInTheTargetLanguageComesBackOrIsReported) {
    struct Case {
        const char* name;
        std::optional<std::string> detected;
        TranslationLanguage target;
        std::string text;
        std::string expected; // "ok: " and the text, or the error's message
    };
    const Case cases[] = {
        {"same language, byte for byte", "fr", kFrench, "  Bonjour à tous \n", "ok:   Bonjour à tous \n"},
        {"nothing detected counts as English", std::nullopt, {"en", "English"}, "zzz qqq", "ok: zzz qqq"},
        {"undetermined counts as English", "und", {"en", "English"}, "zzz qqq", "ok: zzz qqq"},
        // Portuguese on its own is Brazilian, Chinese on its own Simplified.
        {"Portuguese into Brazilian Portuguese", "pt", {"pt-BR", "Portuguese (Brazil)"}, "Olá", "ok: Olá"},
        {"Chinese into Simplified Chinese", "zh", {"zh-Hans", "Chinese, Simplified"}, "你好", "ok: 你好"},
        {"Simplified into Traditional Chinese",
         "zh-Hans",
         {"zh-Hant", "Chinese, Traditional"},
         "汉语",
         "The text is already in Chinese. Converting it to Chinese, Traditional isn't supported."},
        {"Traditional into Simplified Chinese",
         "zh-Hant",
         {"zh-Hans", "Chinese, Simplified"},
         "漢語",
         "The text is already in Chinese. Converting it to Chinese, Simplified isn't supported."},
    };
    for (const auto& c : cases) {
        recognizer.defaultAnswer = c.detected;
        EXPECT_EQ(message(translate(c.text, c.target)), c.expected) << c.name;
    }
    EXPECT_TRUE(engine.statusQueries().empty()) << "no translation asked for";
    EXPECT_TRUE(engine.sessionsMade().empty());
}

TEST_F(TranslationServiceTest, ThePairsStatusDecidesWhoTranslates) {
    recognizer.defaultAnswer = "en";
    engine.setStatus("en", "es", PairStatus::installed);
    engine.setStatus("en", "ca", PairStatus::supported);
    engine.setPackage("en", "ca", "apertium-eng-cat");
    engine.setStatus("en", "nl", PairStatus::supported);
    engine.enqueue(std::string("\n Hola mundo \n"));
    // As on this desktop: no on-device model.
    model.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));

    EXPECT_EQ(message(translate("Hello world", kSpanish)), "ok: Hola mundo") << "trimmed";
    EXPECT_EQ(message(translate("Hello world", kCatalan)),
              "Catalan isn't downloaded yet. Install it once for offline translation: sudo apt install "
              "apertium-eng-cat");
    EXPECT_EQ(message(translate("Hello world", {"nl", "Dutch"})),
              "Dutch isn't downloaded yet. Install its language data once for offline translation.");
    // No pair and no model: what is missing and where to get it, not the model's reason code.
    EXPECT_EQ(message(translate("Hello world", kFrench)),
              "No language model is ready for translation into French. Choose and download one in "
              "Settings \u25B8 Voice & Cleanup.");
    EXPECT_TRUE(model.requests().empty());
    EXPECT_EQ(engine.sessionsMade(), std::vector<std::string>{"en|es"}) << "only the installed pair";

    // Nothing detected: the pair is looked up from English.
    recognizer.defaultAnswer.reset();
    EXPECT_EQ(message(translate("Hello", kSpanish)), "ok: [en|es] Hello");
    EXPECT_EQ(engine.statusQueries().back(), "en|es");
}

TEST_F(TranslationServiceTest, APairKeepsItsSessionUntilATranslationThroughItFails) {
    recognizer.defaultAnswer = "en";
    engine.setStatus("en", "es", PairStatus::installed);
    const Error broken("Apertium", 3, "Apertium failed: no such mode");

    EXPECT_EQ(message(translate("one", kSpanish)), "ok: [en|es] one");
    EXPECT_EQ(message(translate("two", kSpanish)), "ok: [en|es] two");
    EXPECT_EQ(engine.sessionsMade().size(), 1u);

    engine.enqueue(fail(broken));
    auto failed = translate("three", kSpanish);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), broken) << "the engine's error, unchanged";
    EXPECT_EQ(message(translate("four", kSpanish)), "ok: [en|es] four");
    EXPECT_EQ(engine.sessionsMade().size(), 2u);

    engine.enqueue(std::string(" \n "));
    EXPECT_EQ(message(translate("five", kSpanish)), "Translation returned no text.");
    EXPECT_EQ(message(translate("six", kSpanish)), "ok: [en|es] six");
    EXPECT_EQ(engine.sessionsMade().size(), 3u);
}

TEST_F(TranslationServiceTest, AnUnsupportedPairAsksTheModelWithinFifteenSeconds) {
    recognizer.defaultAnswer = "en";
    model.setAvailability(LanguageModelAvailability::available());

    model.enqueue(Reply::answer("  Bonjour le monde \n", 2.0));
    auto answer = start("Hello world", kFrench);
    EXPECT_EQ(answer->calls, 0);
    main.advance(2.0);
    ASSERT_EQ(answer->calls, 1);
    EXPECT_EQ(message(*answer->result), "ok: Bonjour le monde");
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_EQ(model.requests()[0].prompt, "Hello world");
    EXPECT_EQ(model.requests()[0].options.temperature, 0.0);
    EXPECT_EQ(model.requests()[0].options.sampling, std::nullopt);
    EXPECT_EQ(model.requests()[0].options.maximumResponseTokens, std::nullopt);
    EXPECT_EQ(model.sessions()[0].instructions, TranslationService::fallbackInstructions("French"));
    EXPECT_NE(model.sessions()[0].instructions.find("into French. Output ONLY the translation"),
              std::string::npos);

    // Named in English for the model, whatever the menu says.
    model.enqueue(Reply::answer("Hallo"));
    EXPECT_EQ(message(translate("Hello", {"de", "Deutsch"})), "ok: Hallo");
    EXPECT_EQ(model.sessions()[1].instructions, TranslationService::fallbackInstructions("German"));

    model.enqueue(Reply::answer("late", 20.0));
    answer = start("Hello world", kFrench);
    main.advance(TranslationService::kFallbackTimeout - 0.01);
    EXPECT_EQ(answer->calls, 0);
    main.advance(0.02);
    ASSERT_EQ(answer->calls, 1);
    ASSERT_FALSE(*answer->result);
    EXPECT_TRUE(answer->result->error().is(translationerror::kDomain, translationerror::timedOut));
    EXPECT_EQ(answer->result->error().message, "Translation timed out after 15 seconds.");
    EXPECT_TRUE(model.requests().back().stopRequested) << "the model request is cancelled";
    main.advance(10.0);
    EXPECT_EQ(answer->calls, 1);

    model.enqueue(Reply::answer(" \n"));
    EXPECT_EQ(message(translate("Hello", kFrench)), "Translation returned no text.");
    const Error refused = LanguageModelGenerationError::make(LanguageModelGenerationError::Refusal);
    model.enqueue(Reply::failure(refused));
    auto failed = translate("Hello", kFrench);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), refused);
}

// The model's translation replaces the user's selection: it passes the checks of every model answer,
// and a refusal says it was the translation's.
TEST_F(TranslationServiceTest, TheModelsTranslationIsCheckedBeforeItReplacesTheSelection) {
    recognizer.defaultAnswer = "en";
    model.setAvailability(LanguageModelAvailability::available());
    const std::string source = "Please send the signed contract to the office before Friday.";
    std::string paragraph;
    while (paragraph.size() < 240) paragraph += "Envoyez le contrat sign\u00E9 au bureau avant vendredi. ";
    std::string runaway;
    for (int i = 0; i < 6; ++i) runaway += paragraph;
    std::string twentyTimes;
    for (int i = 0; i < 20; ++i) twentyTimes += "Envoyez le contrat " + std::to_string(i) + " au bureau. ";
    struct Case {
        const char* name;
        std::string answer;
        const char* reason; // nullptr: accepted
    };
    const Case cases[] = {
        {"a translation", "Envoyez le contrat sign\u00E9 au bureau avant vendredi.", nullptr},
        {"wrapped in a tag", "<output>Envoyez le contrat.</output>", nullptr},
        {"a paragraph over and over", runaway, "kept repeating itself"},
        {"twenty times as long", twentyTimes + twentyTimes + twentyTimes,
         "unexpectedly expanded the transcript"},
        {"a control character", "Envoyez\x07 le contrat", "contained characters that are not valid text"},
        {"a NUL", std::string("Envoyez\0 le contrat", 19), "contained characters that are not valid text"},
        {"bytes that are no UTF-8", "Envoyez \xff le contrat",
         "contained characters that are not valid text"},
        {"a C1 control", "Envoyez\u0085 le contrat", "contained characters that are not valid text"},
        {"a bidirectional override", "Envoyez \u202Ele contrat",
         "contained characters that are not valid text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.enqueue(Reply::answer(c.answer));
        auto result = translate(source, kFrench);
        if (!c.reason) {
            EXPECT_EQ(message(result).find('<'), std::string::npos) << message(result);
            EXPECT_TRUE(result) << message(result);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, std::string("Translation output was rejected: ") + c.reason);
    }
}

TEST_F(TranslationServiceTest, ClosingTheServiceStopsWhatIsUnderWay) {
    recognizer.defaultAnswer = "en";
    model.setAvailability(LanguageModelAvailability::available());
    model.enqueue(Reply::answer("late", 5.0));
    auto answer = start("Hello", kFrench);
    service.reset();
    main.advance(20.0);
    EXPECT_EQ(answer->calls, 0);
    EXPECT_TRUE(model.requests().back().stopRequested);
}

TEST_F(TranslationServiceTest, OverlappingCallsEachGetTheirOwnAnswer) {
    recognizer.answers = {{"Hello", "en"}, {"Hola", "es"}, {"Bonjour", "fr"}};
    engine.setStatus("en", "es", PairStatus::installed);
    engine.setStatus("es", "en", PairStatus::installed);
    engine.setStatus("fr", "es", PairStatus::installed);
    std::vector<std::shared_ptr<Answer>> answers;
    std::vector<std::pair<std::string, TranslationLanguage>> calls{
        {"Hello", kSpanish}, {"Hola", {"en", "English"}}, {"Bonjour", kSpanish}, {"Hello", kSpanish}};
    for (auto& [text, target] : calls) {
        auto answer = std::make_shared<Answer>();
        service->translate(text, target, [answer](Result<std::string, Error> result) {
            ++answer->calls;
            answer->result = std::move(result);
        });
        answers.push_back(answer);
    }
    service->waitForBackgroundWork();
    main.runPending();
    const char* expected[] = {"ok: [en|es] Hello", "ok: [es|en] Hola", "ok: [fr|es] Bonjour",
                              "ok: [en|es] Hello"};
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i]->calls, 1) << i;
        EXPECT_EQ(message(*answers[i]->result), expected[i]);
    }
    auto sessions = engine.sessionsMade();
    EXPECT_EQ(std::set<std::string>(sessions.begin(), sessions.end()),
              (std::set<std::string>{"en|es", "es|en", "fr|es"}));
}

TEST_F(TranslationServiceTest, TheMenuListsTheSixteenLanguagesByTheirNames) {
    auto languages = service->availableLanguages();
    std::vector<std::string> names;
    for (const auto& language : languages) names.push_back(language.id + "=" + language.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ar=Arabic", "zh-Hans=Chinese (Simplified)", "zh-Hant=Chinese (Traditional)",
                         "nl=Dutch", "en=English", "fr=French", "de=German", "hi=Hindi", "it=Italian",
                         "ja=Japanese", "ko=Korean", "pl=Polish", "pt-BR=Portuguese (Brazil)", "ru=Russian",
                         "es=Spanish", "tr=Turkish"}));

    locale.set("de-DE");
    languages = service->availableLanguages();
    ASSERT_EQ(languages.size(), 16u);
    std::set<std::string> ids;
    for (const auto& language : languages) ids.insert(language.id);
    EXPECT_EQ(ids, std::set<std::string>(TranslationService::curatedIdentifiers().begin(),
                                         TranslationService::curatedIdentifiers().end()));
    EXPECT_EQ(languages.front().displayName, "Arabisch");
    auto position = [&](std::string_view id) {
        return std::find_if(languages.begin(), languages.end(), [&](const auto& l) { return l.id == id; }) -
               languages.begin();
    };
    EXPECT_LT(position("de"), position("en")) << "Deutsch before Englisch";
    EXPECT_LT(position("en"), position("nl")) << "Englisch before Niederländisch";
}

TEST(TranslationServiceLanguageTest, LanguageCodesAndVariants) {
    struct Case {
        const char* identifier;
        const char* code;
    };
    const Case codes[] = {{"zh-Hans", "zh"}, {"pt-BR", "pt"}, {"en", "en"}, {"EN", "en"}, {"", ""}};
    for (const auto& c : codes)
        EXPECT_EQ(TranslationService::languageCode(c.identifier), c.code) << c.identifier;

    EXPECT_TRUE(TranslationService::sameVariant("pt", "pt-BR"));
    EXPECT_FALSE(TranslationService::sameVariant("pt-PT", "pt-BR"));
    EXPECT_FALSE(TranslationService::sameVariant("zh-Hans", "zh-Hant"));
    EXPECT_TRUE(TranslationService::sameVariant("fr", "fr"));
}

} // namespace
} // namespace talvora
