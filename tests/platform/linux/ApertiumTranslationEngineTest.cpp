#include "platform/linux/ApertiumTranslationEngine.h"

#include "Translation/TranslationService.h"
#include "foundation/ManualScheduler.h"
#include "foundation/Text.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/Cld2LanguageRecognizer.h"
#include "platform/linux/LinuxOnDeviceLanguageModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace talvora {
namespace {

using PairStatus = TranslationPairStatus;
using testing::TempDir;

using testing::writeFile;

// A stand-in for the apertium program: a shell script.
std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

class ApertiumModesTest : public ::testing::Test {
protected:
    TempDir dir;
    ApertiumTranslationEngine engine{{.modesDirectory = dir.path()}};

    void SetUp() override {
        for (const char* mode : {"eng-spa", "spa-eng", "spa-eng_US", "eng-spa-morph", "es-pt", "por-spa_BR"})
            writeFile(dir / (std::string(mode) + ".mode"), "lt-proc ...");
        writeFile(dir / "README", "not a mode");
    }
};

TEST_F(ApertiumModesTest, InstalledModesArePairsAndTheDebianTableNamesWhatToInstall) {
    EXPECT_EQ(engine.installedModes(),
              (std::vector<std::string>{"eng-spa", "es-pt", "por-spa_BR", "spa-eng", "spa-eng_US"}));
    struct Case {
        const char* source;
        const char* target;
        PairStatus status;
        std::optional<std::string> mode;
        std::optional<std::string> package;
    };
    const Case cases[] = {
        {"en", "es", PairStatus::installed, "eng-spa", "apertium-eng-spa"},
        {"es", "en", PairStatus::installed, "spa-eng", "apertium-eng-spa"},
        {"es", "en-US", PairStatus::installed, "spa-eng_US", "apertium-eng-spa"},
        {"es", "pt-BR", PairStatus::installed, "es-pt", "apertium-es-pt"},
        {"pt", "es", PairStatus::installed, "por-spa_BR", "apertium-es-pt"},
        {"ca", "en", PairStatus::supported, std::nullopt, "apertium-eng-cat"},
        {"uk", "ru", PairStatus::supported, std::nullopt, "apertium-rus-ukr"},
        {"en", "fr", PairStatus::unsupported, std::nullopt, std::nullopt},
        {"ja", "zh-Hans", PairStatus::unsupported, std::nullopt, std::nullopt},
        {"", "es", PairStatus::unsupported, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        EXPECT_EQ(engine.status(c.source, c.target), c.status);
        EXPECT_EQ(engine.modeFor(c.source, c.target), c.mode);
        EXPECT_EQ(engine.packageFor(c.source, c.target), c.package);
    }
}

TEST_F(ApertiumModesTest, APairInstalledOrRemovedMeanwhileCountsAtOnce) {
    EXPECT_EQ(engine.status("ca", "en"), PairStatus::supported);
    writeFile(dir / "cat-eng.mode", "lt-proc ...");
    EXPECT_EQ(engine.status("ca", "en"), PairStatus::installed);

    ApertiumTranslationEngine nowhere{{.modesDirectory = dir / "missing"}};
    EXPECT_TRUE(nowhere.installedModes().empty());
    EXPECT_EQ(nowhere.status("en", "es"), PairStatus::supported);
    auto result = nowhere.makeSession("en", "es")->translate("hello", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Apertium's data for this language pair is no longer installed.");
}

TEST(ApertiumCodesTest, LanguagesAreComparedByTheirTwoLetterCodes) {
    const std::pair<const char*, const char*> cases[] = {{"spa", "es"},   {"eng", "en"},     {"es-ES", "es"},
                                                         {"pt_BR", "pt"}, {"zh-Hans", "zh"}, {"EN", "en"},
                                                         {"ast", "ast"}};
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(ApertiumTranslationEngine::normalisedLanguage(code), expected);
}

class ApertiumProcessTest : public ::testing::Test {
protected:
    TempDir dir;

    ApertiumTranslationEngine engineRunning(const std::string& body,
                                            ApertiumTranslationEngine::Options options = {}) {
        writeFile(dir / "eng-spa.mode", "lt-proc ...");
        options.modesDirectory = dir.path();
        options.program = script(dir, "apertium", body).string();
        return ApertiumTranslationEngine(options);
    }
    static std::string message(const Result<std::string, Error>& result) {
        return result ? "ok: " + *result : result.error().message;
    }
};

TEST_F(ApertiumProcessTest, TheTextGoesInOnStandardInputWithTheModeAsAnArgument) {
    auto engine = engineRunning(R"(printf '%s|' "$@"; cat)");
    // Quotes, a semicolon and a dollar sign reach the program as text: no shell sees them.
    EXPECT_EQ(message(engine.makeSession("en", "es")->translate("it's $HOME; `ls`", {})),
              "ok: -u|-f|txt|eng-spa|it's $HOME; `ls`");
}

TEST_F(ApertiumProcessTest, FailuresCarryTheReasonAndLeaveNothingRunning) {
    struct Case {
        const char* name;
        std::string body;
        ApertiumTranslationEngine::Options options;
        std::string input;
        std::string expected;
    };
    const std::string big(600 * 1024, 'a');
    const Case cases[] = {
        {"exit status and its complaint",
         "echo 'Error: Mode eng-spa does not exist.' >&2; exit 1",
         {},
         "hello",
         "Apertium failed (exit status 1): Error: Mode eng-spa does not exist."},
        {"silent failure", "exit 3", {}, "hello", "Apertium failed (exit status 3)."},
        // It stops reading: the rest of the input must not bring the process down.
        {"stops reading early",
         "exit 4",
         {.maxInputBytes = 2 * big.size()},
         big,
         "Apertium failed (exit status 4)."},
        {"too long", "cat", {}, big, "The text is too long to translate (more than 512 KB)."},
        {"runaway output",
         "yes",
         {.maxOutputBytes = 1000},
         "hello",
         "Apertium's output was unexpectedly large; the translation was stopped."},
        {"no time left",
         "exec sleep 30",
         {.timeoutSeconds = 0},
         "hello",
         "Apertium did not finish within 0 seconds."},
    };
    for (const auto& c : cases) {
        auto engine = engineRunning(c.body, c.options);
        EXPECT_EQ(message(engine.makeSession("en", "es")->translate(c.input, {})), c.expected) << c.name;
    }
}

TEST_F(ApertiumProcessTest, AStopRequestEndsTheTranslationWithTheCancellationError) {
    auto engine = engineRunning("exec sleep 30");
    std::stop_source stop;
    stop.request_stop();
    auto result = engine.makeSession("en", "es")->translate("hello", stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
}

TEST_F(ApertiumProcessTest, AMissingProgramSaysWhatToInstall) {
    writeFile(dir / "eng-spa.mode", "lt-proc ...");
    ApertiumTranslationEngine engine{{.modesDirectory = dir.path(), .program = (dir / "absent").string()}};
    EXPECT_EQ(message(engine.makeSession("en", "es")->translate("hello", {})),
              "Apertium is not installed. Install it with: sudo apt install apertium");
}

// The real thing: test.sh installs apertium with its English-Spanish pair.
TEST(ApertiumRealTest, HelloInSpanish) {
    ApertiumTranslationEngine engine;
    if (!engine.modeFor("en", "es"))
        GTEST_SKIP()
            << "apertium with its English-Spanish pair is not installed (test.sh installs apertium-en-es)";
    auto direct = engine.makeSession("en", "es")->translate("hello", {});
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_EQ(text::lowercased(std::string(text::trimmed(*direct))), "hola");

    // Through the translator, with the real language recogniser and no on-device model.
    ManualScheduler main;
    Cld2LanguageRecognizer recognizer;
    LinuxOnDeviceLanguageModel model;
    FakeSystemLocale locale("en-US");
    TranslationService service({main, engine, recognizer, model, locale});
    std::optional<Result<std::string, Error>> answer;
    auto ask = [&](std::string text, TranslationLanguage target) {
        answer.reset();
        service.translate(std::move(text), std::move(target),
                          [&](Result<std::string, Error> result) { answer = std::move(result); });
        service.waitForBackgroundWork();
        main.runPending();
        EXPECT_TRUE(answer.has_value());
    };
    ask("Hello, how are you today? The weather is very nice.", {"es", "Spanish"});
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().message : "no answer");
    EXPECT_FALSE((*answer)->empty());
    EXPECT_NE(text::lowercased(**answer).find("hola"), std::string::npos) << **answer;

    ask("Hello, how are you today? The weather is very nice.", {"ja", "Japanese"});
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error().message, "No language model is ready for translation into Japanese. Choose and "
                                       "download one in Settings \u25B8 Voice & Cleanup.");
}

} // namespace
} // namespace talvora
