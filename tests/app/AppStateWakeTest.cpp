#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "postprocessing/SmartCleanupError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = AppState::TranscriptProcessingOutcome::Kind;

// The processing chain's hand-off to the on-device model for wake commands and Edit Mode, with the
// model scripted.
class AppStateWakeTest : public ::testing::Test, protected testing::FakeAppServices {
protected:
    std::unique_ptr<AppState> state;

    void SetUp() override {
        state = std::make_unique<AppState>(makeServices());
        main.runPending();
        dictation.context.screenText = "Can you send me the report by Friday?";
    }

    AppContext mailContext() const {
        return AppContext{"Mail",       "org.example.mail", "Re: report",
                          std::nullopt, std::nullopt,       "You are replying to an email."};
    }

    AppState::ProcessingInputs inputs(std::optional<std::string> previousText = std::nullopt) const {
        AppState::ProcessingInputs in;
        in.customVocabulary = "Kubernetes\nTalvora";
        in.cleanupMode = SmartCleanupMode::Smart;
        in.wakeCommandsEnabled = true;
        in.previousText = std::move(previousText);
        in.smartSessionID = Uuid::random();
        return in;
    }

    std::optional<AppState::TranscriptProcessingResult>
    process(const std::string& transcript, AppState::SessionIntent intent, AppState::ProcessingInputs in) {
        std::optional<AppState::TranscriptProcessingResult> result;
        state->processTranscript(transcript, std::move(intent), mailContext(), std::move(in),
                                 [&](AppState::TranscriptProcessingResult r) { result = std::move(r); });
        for (int i = 0; i < 200 && !result; ++i) main.waitForPosted(0.05);
        return result;
    }

    static Result<WakeCommandResponse, Error> answer(std::string text, bool replaces) {
        return WakeCommandResponse{std::move(text), replaces, "the command prompt", 0.5};
    }
};

TEST_F(AppStateWakeTest, AWakeCommandAsksTheModelWithTheWholeContextAndMayReplaceThePreviousText) {
    dictation.languageModel.commandAnswers.push_back(answer("- first item\n- second item", true));
    auto result = process("Hey Talvora, make that a bulleted list", AppState::SessionIntent::dictation(),
                          inputs("first item second item"));
    ASSERT_TRUE(result);

    ASSERT_EQ(dictation.languageModel.commandCalls.size(), 1u);
    const auto& request = dictation.languageModel.commandCalls[0];
    EXPECT_EQ(request.command, "make that a bulleted list");
    EXPECT_EQ(request.appName, "Mail");
    EXPECT_EQ(request.bundleIdentifier, "org.example.mail");
    EXPECT_EQ(request.windowTitle, "Re: report");
    EXPECT_EQ(request.contextSummary, "You are replying to an email.");
    EXPECT_EQ(request.previousText, "first item second item");
    EXPECT_EQ(request.screenText, "Can you send me the report by Friday?");
    EXPECT_THAT(request.vocabulary, ElementsAre("Kubernetes", "Talvora"));
    // A wake command never takes the recording's warmed session, and no cleanup follows it.
    EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty());

    EXPECT_EQ(result->finalTranscript, "- first item\n- second item");
    EXPECT_EQ(result->replacementTarget, "first item second item");
    EXPECT_EQ(result->prompt, "the command prompt");
    EXPECT_EQ(result->outcome.kind, Kind::WakeCommandSucceeded);
    EXPECT_EQ(result->outcome.statusMessage(false), "Hey Talvora command succeeded (0.50s)");
}

TEST_F(AppStateWakeTest, WithoutAPreviousTextOrWithTheScreenOffTheAnswerIsInserted) {
    state->wakeScreenContextEnabled.set(false);
    dictation.languageModel.commandAnswers.push_back(answer("Sure, Friday works.", true));
    auto result =
        process("hey talvora reply that Friday works", AppState::SessionIntent::dictation(), inputs());
    ASSERT_TRUE(result);
    EXPECT_EQ(dictation.context.screenTextRequests, 0);
    ASSERT_EQ(dictation.languageModel.commandCalls.size(), 1u);
    EXPECT_EQ(dictation.languageModel.commandCalls[0].screenText, std::nullopt);
    EXPECT_EQ(dictation.languageModel.commandCalls[0].previousText, std::nullopt);
    EXPECT_EQ(result->finalTranscript, "Sure, Friday works.");
    EXPECT_EQ(result->replacementTarget, std::nullopt);
}

TEST_F(AppStateWakeTest, AFailedWakeCommandPastesTheRequestAndSaysWhy) {
    dictation.languageModel.commandAnswers.push_back(fail(SmartCleanupError::emptyOutput()));
    auto result = process("Hey Talvora, summarize this page", AppState::SessionIntent::dictation(),
                          inputs("earlier text"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->finalTranscript, "summarize this page");
    EXPECT_EQ(result->replacementTarget, std::nullopt);
    EXPECT_EQ(result->outcome.kind, Kind::WakeCommandFailedFallback);
    EXPECT_THAT(result->outcome.statusMessage(false),
                HasSubstr("Hey Talvora command unavailable; pasted request ("));
}

TEST_F(AppStateWakeTest, EditModeRewritesTheSelectionInTheRecordingsWarmedSession) {
    auto in = inputs();
    const Uuid session = *in.smartSessionID;
    dictation.languageModel.selectionAnswers.push_back(
        SmartCleanupResponse{"Could you send the report by Friday?", "the edit prompt", 0.7});
    auto result = process("make it more polite",
                          AppState::SessionIntent::command(AppState::CommandInvocation::Automatic,
                                                           "Send the report by Friday."),
                          in);
    ASSERT_TRUE(result);
    ASSERT_EQ(dictation.languageModel.selectionCalls.size(), 1u);
    const auto& request = dictation.languageModel.selectionCalls[0];
    EXPECT_EQ(request.selectedText, "Send the report by Friday.");
    EXPECT_EQ(request.command, "make it more polite");
    EXPECT_EQ(request.appName, "Mail");
    EXPECT_EQ(request.windowTitle, "Re: report");
    EXPECT_EQ(request.sessionID, session);
    EXPECT_THAT(request.vocabulary, ElementsAre("Kubernetes", "Talvora"));
    EXPECT_EQ(result->finalTranscript, "Could you send the report by Friday?");
    EXPECT_EQ(result->outcome.statusMessage(false), "Edit mode succeeded (automatic)");

    // A failed rewrite keeps the selection as it was.
    dictation.languageModel.selectionAnswers.push_back(fail(SmartCleanupError::timedOut(4)));
    result = process("make it shorter",
                     AppState::SessionIntent::command(AppState::CommandInvocation::Manual, "Keep this."),
                     inputs());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->finalTranscript, "Keep this.");
    EXPECT_EQ(result->outcome.statusMessage(false), "Edit mode failed, using selected text (manual)");
}

} // namespace
} // namespace talvora
