// The processing chain called directly, and the texts the controller derives from its results.
#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/CleanupPrompt.h"
#include "postprocessing/EmojiPolicy.h"
#include "postprocessing/SelfCorrectionResolver.h"
#include "postprocessing/SmartCleanupError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {
namespace {

using ::testing::SizeIs;
using Kind = AppState::TranscriptProcessingOutcome::Kind;
using Outcome = AppState::TranscriptProcessingOutcome;

// The words of a text as the user reads them: without capitals, punctuation or spacing.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        std::string key = SelfCorrectionResolver::normalize(current);
        if (!key.empty()) out.push_back(key);
        current.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t')
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

// ---- Trailing "press enter" ----

TEST(AppStateCommandParsingTest, TrailingPressEnterIsTakenOffWithItsSeparators) {
    struct Case {
        const char* transcript;
        bool enabled;
        const char* text;
        bool pressEnter;
    };
    const Case cases[] = {
        {"Send the report, press enter.", true, "Send the report", true},
        {"ship it -- PRESS   ENTER!!", true, "ship it", true},
        {"press enter", true, "", true},
        {"  Press\tEnter ", true, "", true},
        {"please press enter now", true, "please press enter now", false},
        {"expressenter", true, "expressenter", false},
        {"keep pressing express enter", true, "keep pressing express enter", false},
        {"Send it, press enter.", false, "Send it, press enter.", false},
        {"  spaced out  \n", false, "spaced out", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transcript);
        const auto parsed = AppState::parseTranscriptCommands(c.transcript, c.enabled);
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.pressEnter, c.pressEnter);
    }
}

// ---- Status and error texts ----

TEST(AppStateTextsTest, EveryOutcomeHasItsStatusText) {
    auto make = [](Kind kind, std::string text = {}, double elapsed = 0) {
        Outcome o;
        o.kind = kind;
        o.text = std::move(text);
        o.elapsed = elapsed;
        return o;
    };
    Outcome manual = make(Kind::CommandModeFailedFallback);
    manual.invocation = AppState::CommandInvocation::Manual;
    Outcome plainWake = make(Kind::WakeCommandFailedFallback, "empty request");
    plainWake.phrase = WakePhrase::Talvora;
    const std::pair<Outcome, std::string> cases[] = {
        {make(Kind::VoiceMacro, "sign off"), "Voice macro used: sign off"},
        {make(Kind::SmartCleanupSucceeded, {}, 1.234), "Smart on-device cleanup succeeded (1.23s)"},
        {make(Kind::SmartCleanupFallback, "time-out"),
         "Smart cleanup unavailable; basic cleanup used (time-out)"},
        {make(Kind::CommandModeSucceeded), "Edit mode succeeded (automatic)"},
        {manual, "Edit mode failed, using selected text (manual)"},
        {make(Kind::WakeCommandSucceeded, {}, 0.5), "Hey Talvora command succeeded (0.50s)"},
        {plainWake, "Talvora command unavailable; pasted request (empty request)"},
        {make(Kind::TransformApplied, "Polish", 2), "Transform \u201CPolish\u201D applied (2.00s)"},
        {make(Kind::SkippedEmptyRawTranscript),
         "Skipped macros and post-processing for empty raw transcript"},
        {make(Kind::DeterministicCleanup), "Basic on-device cleanup used"},
        {make(Kind::PreservedExactWording), "Preserved exact wording, skipped post-processing"},
        {make(Kind::SpokenCancellation), "Cancelled by the speaker; nothing pasted"},
    };
    for (const auto& [outcome, text] : cases) EXPECT_EQ(outcome.statusMessage(false), text);
    EXPECT_EQ(make(Kind::SmartCleanupSucceeded, {}, 0.5).statusMessage(true),
              "Smart on-device cleanup succeeded (retried, 0.50s)");
}

TEST(AppStateTextsTest, StructureInstructionsFollowTheRequestedModeAndCount) {
    auto request = [](WritingMode mode, std::optional<int> count = std::nullopt) {
        SpokenStructureRequest r;
        r.mode = mode;
        r.count = count;
        return std::optional<SpokenStructureRequest>(r);
    };
    EXPECT_EQ(AppState::structureInstruction(std::nullopt), "");
    EXPECT_EQ(AppState::structureInstruction(request(WritingMode::Auto)), "");
    EXPECT_EQ(AppState::structureInstruction(request(WritingMode::Auto, 3)),
              " Produce exactly 3 items \u2014 no more, no fewer.");
    EXPECT_EQ(AppState::structureInstruction(request(WritingMode::Bullets)),
              "Write the result as a bulleted list, one item per line, each line starting with \"- \".");
    EXPECT_EQ(
        AppState::structureInstruction(request(WritingMode::Numbered, 2)),
        "Write the result as a numbered list, one item per line, numbered from 1. Produce exactly 2 items "
        "\u2014 no more, no fewer.");
}

TEST(AppStateTextsTest, ABlankCustomSystemPromptMeansTheBuiltInInstructions) {
    EXPECT_EQ(AppState::resolvedSystemPrompt(" \n\t "), CleanupPrompt::cleanupSessionInstructions());
    EXPECT_EQ(AppState::resolvedSystemPrompt("  Be brief.  "), "  Be brief.  ");
}

TEST(AppStateTextsTest, RecordingStartErrorsAreWorded) {
    const std::pair<Error, std::string> cases[] = {
        {Error(AudioRecorderError::kDomain, 1, "No input device."),
         "Failed to start recording: No input device."},
        {Error("Capture", 2, "The operation couldn't be completed. (-10868)"),
         "Failed to start recording: Audio input error. Verify microphone access is granted and a working "
         "mic is "
         "selected in your desktop's sound settings."},
        {Error("OSStatus", -50, "The operation couldn\u2019t be completed."),
         "Failed to start recording (audio subsystem error -50). Check microphone permissions and selected "
         "input "
         "device."},
        {Error("Other", 3, "Device busy"), "Failed to start recording: Device busy"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(AppState::formattedRecordingStartError(error), text);
}

// ---- The chain, with the model scripted ----

class AppStateProcessingTest : public ::testing::Test, protected testing::FakeAppServices {
protected:
    std::unique_ptr<AppState> state;

    void SetUp() override {
        state = std::make_unique<AppState>(makeServices());
        main.runPending();
    }

    AppContext editorContext() const {
        return AppContext{"Text Editor", "org.example.editor", "notes.txt",
                          std::nullopt,  std::nullopt,         "You are editing notes."};
    }

    AppState::ProcessingInputs inputs(SmartCleanupMode mode = SmartCleanupMode::Smart) const {
        AppState::ProcessingInputs in;
        in.cleanupMode = mode;
        in.wakeCommandsEnabled = true;
        in.smartSessionID = Uuid::random();
        return in;
    }

    AppState::TranscriptProcessingResult
    process(const std::string& transcript, AppState::ProcessingInputs in,
            AppState::SessionIntent intent = AppState::SessionIntent::dictation()) {
        std::optional<AppState::TranscriptProcessingResult> result;
        state->processTranscript(transcript, std::move(intent), editorContext(), std::move(in),
                                 [&](AppState::TranscriptProcessingResult r) { result = std::move(r); });
        for (int i = 0; i < 200 && !result; ++i) {
            main.waitForPosted(0.05);
            main.advance(0.5); // retry pauses
        }
        EXPECT_TRUE(result);
        return result.value_or(AppState::TranscriptProcessingResult{});
    }
};

TEST_F(AppStateProcessingTest, ABlankTranscriptSkipsEverythingEvenInEditMode) {
    for (auto intent :
         {AppState::SessionIntent::dictation(),
          AppState::SessionIntent::command(AppState::CommandInvocation::Automatic, "selected")}) {
        const auto result = process(" \n ", inputs(), intent);
        EXPECT_EQ(result.finalTranscript, "");
        EXPECT_EQ(result.outcome.kind, Kind::SkippedEmptyRawTranscript);
        EXPECT_EQ(result.prompt, "");
        EXPECT_EQ(result.replacementTarget, std::nullopt);
    }
    EXPECT_TRUE(dictation.languageModel.selectionCalls.empty());
    EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty());
}

TEST_F(AppStateProcessingTest, WakePhrasesAndSpokenTransforms) {
    // Alone.
    auto result = process("Hey Talvora", inputs());
    EXPECT_EQ(result.finalTranscript, "");
    EXPECT_EQ(result.outcome.statusMessage(false),
              "Hey Talvora command unavailable; pasted request (empty request)");

    // A transform without a recent dictation.
    result = process("Hey Talvora polish that", inputs());
    EXPECT_EQ(result.finalTranscript, "");
    EXPECT_EQ(result.outcome.text, "no recent dictation to transform");

    // With one: the transformed text replaces it.
    auto in = inputs();
    in.previousText = "we should um ship it";
    dictation.languageModel.transformAnswers.push_back(
        SmartCleanupResponse{"We should ship it.", "tp", 0.25});
    result = process("Hey Talvora polish that", in);
    EXPECT_EQ(result.finalTranscript, "We should ship it.");
    EXPECT_EQ(result.outcome.statusMessage(false), "Transform \u201CPolish\u201D applied (0.25s)");
    EXPECT_EQ(result.replacementTarget, "we should um ship it");
    ASSERT_THAT(dictation.languageModel.transformCalls, SizeIs(1));
    EXPECT_EQ(dictation.languageModel.transformCalls[0].second, "we should um ship it");

    // Wake commands off: dictated like any text.
    in = inputs(SmartCleanupMode::Exact);
    in.wakeCommandsEnabled = false;
    result = process("Hey Talvora polish that", in);
    EXPECT_EQ(result.outcome.kind, Kind::PreservedExactWording);
    EXPECT_EQ(result.finalTranscript, "Hey Talvora polish that");
}

TEST_F(AppStateProcessingTest, ThePlainProductNameIsAWakeWordOnlyWhenSwitchedOn) {
    auto in = inputs(SmartCleanupMode::Exact);
    auto result = process("Talvora", in);
    EXPECT_EQ(result.outcome.kind, Kind::PreservedExactWording);
    in.plainTalvoraWakeWordEnabled = true;
    result = process("Talvora", in);
    EXPECT_EQ(result.outcome.kind, Kind::WakeCommandFailedFallback);
    EXPECT_EQ(result.outcome.phrase, WakePhrase::Talvora);
}

TEST_F(AppStateProcessingTest, SmartCleanupRequestCarriesTheInstructionsAndALengthDependentTimeOut) {
    defaults.set(std::string(kEmojiPolicySettingKey), Value(std::string("never")));
    dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"A.", "p", 0.1});
    dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"B.", "p", 0.1});
    process(std::string(500, 'a'), inputs());
    process(std::string(501, 'a'), inputs());
    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(2));
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].timeout, 8.0);
    EXPECT_EQ(dictation.languageModel.cleanupCalls[1].timeout, 12.0);
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].request.customInstructions,
              "Do not add emoji that were not spoken.");
}

TEST_F(AppStateProcessingTest, OnlyTransientCleanupFailuresAreRetriedAndOnlyOnce) {
    struct Case {
        const char* name;
        Error first;
        size_t calls;
        LogLevel logged; // no model is the expected way to basic cleanup; anything else is a failure
    };
    const Case cases[] = {
        {"model not ready", SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady), 2,
         LogLevel::Info},
        {"no model on this computer",
         LanguageModelGenerationError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible), 1,
         LogLevel::Info},
        {"time-out", SmartCleanupError::timedOut(8), 1, LogLevel::Error},
        {"rejected output", SmartCleanupError::invalidOutput(SmartCleanupError::kAssistantStyleResponse), 1,
         LogLevel::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.languageModel.cleanupCalls.clear();
        dictation.languageModel.cleanupAnswers = {fail(c.first), fail(c.first)};
        testing::LogCapture log;
        const auto result = process("hello there", inputs());
        std::vector<LogLevel> levels;
        for (const auto& record : log.records())
            if (record.message.find("smart cleanup") != std::string::npos &&
                record.message.find("retrying") == std::string::npos)
                levels.push_back(record.level);
        EXPECT_EQ(levels, std::vector<LogLevel>{c.logged});
        EXPECT_EQ(dictation.languageModel.cleanupCalls.size(), c.calls);
        EXPECT_EQ(result.outcome.kind, Kind::SmartCleanupFallback);
        EXPECT_EQ(result.outcome.text, c.first.localizedDescription());
        EXPECT_EQ(result.prompt, "");
        EXPECT_FALSE(result.finalTranscript.empty());
    }
}

TEST_F(AppStateProcessingTest, ACueFollowedByNeverMindWithdrawsTheDictationBeforeAnyCleanup) {
    struct Case {
        const char* spoken;
        SmartCleanupMode mode;
        bool withdrawn;
    };
    const Case cases[] = {
        {"book the flight no wait never mind", SmartCleanupMode::Basic, true},
        {"book the flight no wait never mind", SmartCleanupMode::Smart, true},
        {"Book the flight. No wait, never mind.", SmartCleanupMode::Basic, true},
        // A cancellation the speaker talks on after withdraws nothing.
        {"I finished the report. I mean never mind the typos, it is done.", SmartCleanupMode::Basic, false},
        {"call Anna sorry I meant cancel that", SmartCleanupMode::Smart, true},
        // Exact wording runs no rules, so nothing is withdrawn either.
        {"book the flight no wait never mind", SmartCleanupMode::Exact, false},
        // Without a cue before it, "never mind" is ordinary speech.
        {"never mind the weather", SmartCleanupMode::Basic, false},
        // A cue with nothing left after it keeps the words rather than emptying the dictation.
        {"no wait", SmartCleanupMode::Basic, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spoken) + " / " + std::string(rawValue(c.mode)));
        dictation.languageModel.cleanupCalls.clear();
        if (c.mode == SmartCleanupMode::Smart && !c.withdrawn)
            dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"Cleaned.", "p", 0.1});
        const auto result = process(c.spoken, inputs(c.mode));
        if (c.withdrawn) {
            EXPECT_EQ(result.outcome.kind, Kind::SpokenCancellation);
            EXPECT_EQ(result.finalTranscript, "");
            EXPECT_EQ(result.prompt, "");
            EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty()) << "nothing to clean up";
        } else {
            EXPECT_NE(result.outcome.kind, Kind::SpokenCancellation);
            EXPECT_FALSE(result.finalTranscript.empty());
        }
    }
}

TEST_F(AppStateProcessingTest, ASpokenListRequestIsKeptInBasicModeAndInstructedInSmartMode) {
    const std::string spoken = "list five numbered steps for onboarding";
    const auto basic = process(spoken, inputs(SmartCleanupMode::Basic));
    EXPECT_EQ(basic.outcome.kind, Kind::DeterministicCleanup);
    EXPECT_EQ(words(basic.finalTranscript), words(spoken));
    EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty());

    dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"1. Onboarding", "p", 0.1});
    process(spoken, inputs());
    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
    EXPECT_EQ(dictation.languageModel.cleanupCalls[0].request.transcript, "onboarding");
    EXPECT_NE(dictation.languageModel.cleanupCalls[0].request.customInstructions.find(
                  "Write the result as a numbered list, one item per line, numbered from 1. Produce exactly "
                  "5 items"),
              std::string::npos);
}

// Without a verb that asks for a list, a count of things is part of the sentence: the model gets every
// word, and no list to make.
TEST_F(AppStateProcessingTest, ACountInASentenceReachesTheModelWithEveryWord) {
    for (const char* spoken : {"I have two reasons to stay", "a couple of reasons why we should wait"}) {
        SCOPED_TRACE(spoken);
        dictation.languageModel.cleanupCalls.clear();
        dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"Cleaned.", "p", 0.1});
        process(spoken, inputs());
        ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
        const auto& request = dictation.languageModel.cleanupCalls[0].request;
        EXPECT_EQ(request.transcript, spoken);
        EXPECT_EQ(request.customInstructions.find("list"), std::string::npos) << request.customInstructions;
    }
}

// The words of a named shape in a sentence about something else reach the model whole, with no shape
// to make of them; a sentence that is itself the request is taken off and becomes the instruction, and
// the model gets the rest without a stray mark where the request stood.
TEST_F(AppStateProcessingTest, ANamedShapeReachesTheModelAsAnInstructionOnlyWhenItIsTheRequest) {
    struct Case {
        const char* spoken;
        const char* sent;        // what the model gets; "" for every word as spoken
        const char* instruction; // the shape asked for; "" for none
    };
    const Case cases[] = {
        {"my teacher always said write it as prose", "", ""},
        {"I'll send the figures to you, as a list.", "", ""},
        {"The invoice arrived as an email, as usual.", "", ""},
        {"They wanted it as notes, not as prose.", "", ""},
        {"Make it a list, then share it with the team.", "", ""},
        {"we agreed to turn it into a list of chores", "", ""},
        {"Write this as an email. Hi Sam, thanks for the call.", "Hi Sam, thanks for the call.",
         "Write the result as a short email body"},
        {"Hi Sam, thanks for the call. Write this as an email.", "Hi Sam, thanks for the call.",
         "Write the result as a short email body"},
        {"As a list: milk, eggs, bread", "milk, eggs, bread", "Write the result as a bulleted list"},
        {"Milk, eggs, bread. Turn it into a numbered list please.", "Milk, eggs, bread.",
         "Write the result as a numbered list"},
        {"Please format this as prose. First we met, then we left.", "First we met, then we left.",
         "Write the result as flowing prose"},
        {"write this as notes budget approved hiring paused", "budget approved hiring paused",
         "Write the result as terse notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        dictation.languageModel.cleanupCalls.clear();
        dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{"Cleaned.", "p", 0.1});
        process(c.spoken, inputs());
        ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
        const auto& request = dictation.languageModel.cleanupCalls[0].request;
        EXPECT_EQ(request.transcript, *c.sent ? c.sent : c.spoken);
        if (*c.instruction)
            EXPECT_THAT(request.customInstructions, ::testing::HasSubstr(c.instruction));
        else
            EXPECT_THAT(request.customInstructions,
                        ::testing::Not(::testing::HasSubstr("Write the result as")));
        // Basic cleanup keeps every word either way: nothing there would act on a request.
        EXPECT_EQ(words(process(c.spoken, inputs(SmartCleanupMode::Basic)).finalTranscript), words(c.spoken));
    }
}

TEST_F(AppStateProcessingTest, TheFallbackWithoutAModelKeepsTheSpokenListRequest) {
    const std::string spoken = "There are two reasons why I left";
    dictation.languageModel.cleanupAnswers.push_back(
        fail(LanguageModelGenerationError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible)));
    const auto result = process(spoken, inputs());
    EXPECT_EQ(result.outcome.kind, Kind::SmartCleanupFallback);
    EXPECT_EQ(words(result.finalTranscript), words(spoken));
}

// Everyday dictation that the basic chain must paste with every word, whatever its spacing,
// capitals and punctuation become.
TEST_F(AppStateProcessingTest, TheBasicChainKeepsEveryWordOfOrdinaryDictation) {
    const char* const sentences[] = {
        "There are two reasons why I left",
        "we shipped 5 items today",
        "The plan has 10 steps",
        "can you make that happen by Friday",
        "Let me make that clear",
        "I said no no no to that",
        "I mean it",
        "you know what I mean",
        "what I mean is this",
        "No no, that's fine",
        "I know what I mean I think",
        "I want to make that a priority",
        "we should make that the default",
        "sorry no one came",
        "No actually it went well",
        "I meant every word",
        "I'd rather stay or rather not say",
        "scratch that itch",
        "I'm sorry I meant to call you",
        "there is no wait at the counter",
        "she gave me three points of feedback",
        "the recipe lists a few items we don't have",
        "I have two things to tell you",
        "the kids collected ten bullets of hail",
        "we sent it as an email yesterday",
        "my notes are on the desk",
        "he writes prose for a living",
        "put it on the list for Monday",
        "the shopping list is long",
        "she took notes in the meeting",
        "I read your email this morning",
        "the team finished 3 steps ahead of schedule",
        "those are two points I agree with",
        "he scored 12 points last night",
        "I bought a couple of items at the store",
        "we walked five steps and stopped",
        "there are a few reasons to wait",
        "in two steps you reach the door",
        "give me two things and I will stay",
        "the numbered list in chapter four is wrong",
        "make it a good one",
        "I will turn it into a habit",
        "let's make that the plan for now",
        "no wait times at the clinic",
        "We arrived at noon and there was no wait at all",
        "It's not that bad, I mean it's fine",
        "Put the book on the shelf and make that the last one",
        "We finished the report. I mean the draft is done",
        "We got there at noon and there was no wait",
        "I'm free on Friday, I mean Saturday works too",
        "I finished the report. I mean never mind the typos, it is done.",
    };
    for (const char* sentence : sentences) {
        SCOPED_TRACE(sentence);
        const auto result = process(sentence, inputs(SmartCleanupMode::Basic));
        EXPECT_EQ(result.outcome.kind, Kind::DeterministicCleanup);
        EXPECT_EQ(words(result.finalTranscript), words(sentence));
    }
}

TEST_F(AppStateProcessingTest, TheBasicChainStillResolvesSpokenCorrections) {
    const struct {
        const char* spoken;
        const char* expected;
    } cases[] = {
        {"meet at the cafe no wait at the library", "meet at the library"},
        {"send it to John no wait Mary", "send it to Mary"},
        {"the meeting is on Monday sorry i meant Tuesday", "the meeting is on Tuesday"},
        {"I'll have a tea make that a coffee", "I'll have a coffee"},
        {"call at 5 no wait 6", "call at 6"},
        {"see you Tuesday, I mean Wednesday", "see you Wednesday"},
        {"Call Bob. Wait, no, call Alice.", "call Alice."},
        {"we need three sorry I mean four chairs", "we need four chairs"},
        {"send the draft to Anna scratch that", "send the draft to Anna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        const auto result = process(c.spoken, inputs(SmartCleanupMode::Basic));
        EXPECT_EQ(words(result.finalTranscript), words(c.expected));
    }
}

// Doubles that read as grammar and words that only look like fillers, through the whole chain: basic
// cleanup, smart cleanup falling back to it, and smart cleanup with a faithful model, which answers with
// what it was sent, so what it was sent is what is pasted. Stutters are still written once.
TEST_F(AppStateProcessingTest, DoublesAndFillerLookalikesKeepEveryWordInEveryMode) {
    struct Case {
        const char* spoken;
        const char* basic; // the words basic cleanup keeps; "" for all of them
    };
    const Case cases[] = {
        {"the drawer I keep the spoons in in the kitchen", ""},
        {"the friend i was talking to to plan the trip", ""},
        {"the store we shopped at at the mall", ""},
        {"he turned the form in in the afternoon", ""},
        {"when we did it it worked", ""},
        {"i think will will come over", ""},
        {"she got an A a week ago", ""},
        {"uh huh that works for me", ""},
        {"Uh oh, the Um family is here. Mm-hmm.", ""},
        {"I said no— nobody came", ""},
        {"where the old station was was never clear to me", ""},
        {"luckily will will bring the cake", ""},
        {"Who are you waiting for for the interview?", ""},
        {"the words AND and OR", ""},
        {"We read \"Um, Really\" in class.", ""},
        {"the the report is late", "the report is late"},
        {"and and then we we should go", "and then we should go"},
        {"I went to to the store", "I went to the store"},
        {"did it it work", "did it work"},
        {"um so uh we left", "so we left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        const std::vector<std::string> basicWords = words(*c.basic ? c.basic : c.spoken);
        const auto basic = process(c.spoken, inputs(SmartCleanupMode::Basic));
        EXPECT_EQ(basic.outcome.kind, Kind::DeterministicCleanup);
        EXPECT_EQ(words(basic.finalTranscript), basicWords) << basic.finalTranscript;

        dictation.languageModel.cleanupAnswers.push_back(fail(
            LanguageModelGenerationError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible)));
        const auto fallback = process(c.spoken, inputs());
        EXPECT_EQ(fallback.outcome.kind, Kind::SmartCleanupFallback);
        EXPECT_EQ(words(fallback.finalTranscript), basicWords) << fallback.finalTranscript;

        // The model gets every word as said, stutters and fillers too: cleaning those is its task.
        dictation.languageModel.cleanupCalls.clear();
        dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{c.spoken, "p", 0.1});
        const auto smart = process(c.spoken, inputs());
        ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
        EXPECT_EQ(dictation.languageModel.cleanupCalls[0].request.transcript, c.spoken);
        EXPECT_EQ(smart.outcome.kind, Kind::SmartCleanupSucceeded);
        EXPECT_EQ(words(smart.finalTranscript), words(c.spoken)) << smart.finalTranscript;
    }
}

TEST_F(AppStateProcessingTest, ADictationOfFillersOnlyDeliversNothing) {
    for (auto mode : {SmartCleanupMode::Basic, SmartCleanupMode::Smart}) {
        for (const char* spoken : {"Uh.", "um, uh...", "Erm?"}) {
            SCOPED_TRACE(std::string(spoken) + " / " + std::string(rawValue(mode)));
            dictation.languageModel.cleanupCalls.clear();
            const auto result = process(spoken, inputs(mode));
            EXPECT_EQ(result.finalTranscript, "");
            EXPECT_EQ(result.outcome.kind, Kind::OnlyFillerWords);
            EXPECT_EQ(result.outcome.statusMessage(false), "Only filler words heard; nothing pasted");
            EXPECT_TRUE(dictation.languageModel.cleanupCalls.empty()) << "nothing to clean up";
        }
    }
    // A filler beside a word, and marks without any word, are not a dictation of fillers.
    EXPECT_EQ(process("Uh, yes.", inputs(SmartCleanupMode::Basic)).finalTranscript, "yes.");
    EXPECT_EQ(process("\U0001F44D", inputs(SmartCleanupMode::Basic)).finalTranscript, "\U0001F44D");
}

TEST_F(AppStateProcessingTest, TheRecognitionVocabularyAddsTheWakeHintsWhenWakeCommandsAreOn) {
    std::string hints;
    for (auto hint : WakePhraseMatcher::recognitionHints)
        hints += (hints.empty() ? "" : "\n") + std::string(hint);
    EXPECT_EQ(state->speechRecognitionVocabulary(), hints);
    state->wakeCommandsEnabled.set(false);
    EXPECT_EQ(state->speechRecognitionVocabulary(), "");
}

// ---- Sounds and errors as the user meets them ----

TEST_F(AppStateProcessingTest, AlertSoundsPlayOnlyKnownNamesWhileSwitchedOn) {
    state->soundVolume.set(0.25f);
    state->playAlertSound("Tink");
    state->playAlertSound("None");
    state->playAlertSound("No Such Sound");
    state->alertSoundsEnabled.set(false);
    state->playAlertSound("Pop");
    ASSERT_THAT(dictation.sounds.played, SizeIs(1));
    EXPECT_EQ(dictation.sounds.played[0], (FakeAlertSoundPlayer::Played{"Tink", 0.25f}));
}

TEST_F(AppStateProcessingTest, TranscriptionErrorsAreWordedForTheUser) {
    struct Case {
        Error error;
        bool online;
        const char* text;
    };
    const Case cases[] = {
        {Error("NSURLErrorDomain", -1001, "The request timed out."), true,
         "Request timed out \u2014 try again"},
        {Error("NSURLErrorDomain", -1001, "The request timed out."), false,
         "No internet \u2014 check connection"},
        {Error("NSURLErrorDomain", -1003, "A server with the specified hostname could not be found."), true,
         "No internet \u2014 check connection"},
        {Error("Engine", 1, "Decoding TIMED OUT after 30 s"), true, "Request timed out \u2014 try again"},
        {Error("Engine", 2, "Network unreachable"), true, "No internet \u2014 check connection"},
        {Error("NSURLErrorDomain", -1011, "Bad server response"), true, "Bad server response"},
        {Error("Engine", 3, "Model file is damaged"), true, "Model file is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        dictation.online = c.online;
        EXPECT_EQ(state->formattedTranscriptionError(c.error), c.text);
    }
}

} // namespace
} // namespace talvora
