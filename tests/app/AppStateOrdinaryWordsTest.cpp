// Whole dictations into chats and terminals: ordinary sentences that contain the words of a shape
// request ("as an email") or of a token ("slash", "at"), or a meant double ("shopped at at the mall"), arrive
// with every word in every cleanup mode, while real shape requests, commands, mentions and stutters are still
// handled.
#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "postprocessing/CleanupCorpusSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using cleanupcorpus::comparedWords;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// How the cleanup runs: basic rules, smart mode whose model is unavailable (the rules' text), or smart
// mode with a faithful model that gives back the words it was sent.
enum class Cleanup { Basic, SmartFallingBack, SmartWithModel, Exact };

const char* cleanupName(Cleanup cleanup) {
    switch (cleanup) {
    case Cleanup::Basic: return "basic";
    case Cleanup::SmartFallingBack: return "smart, no model";
    case Cleanup::SmartWithModel: return "smart with a model";
    case Cleanup::Exact: return "exact";
    }
    return "?";
}

class AppStateOrdinaryWordsTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    // The application in front, as the window system and the context reader see it.
    struct App {
        FrontmostApplication front;
        AppContext context;
    };
    const App kChat{{31, "Slack", "com.slack.Slack", "general"},
                    {"Slack", "com.slack.Slack", "general", std::nullopt, std::nullopt, "Chatting."}};
    const App kTerminal{{32, "Terminal", "org.kde.konsole", "bash"},
                        {"Terminal", "org.kde.konsole", "bash", std::nullopt, std::nullopt, "A shell."}};
    const App kEditor{{33, "Writer", "libreoffice-writer", "letter.odt"},
                      {"Writer", "libreoffice-writer", "letter.odt", std::nullopt, std::nullopt, "Writing."}};

    // One whole dictation of `heard` into `app`; the text delivered.
    std::string dictate(const App& app, Cleanup cleanup, const std::string& heard,
                        const std::string& modelAnswer) {
        dictation.context.frontmost = app.front;
        dictation.context.context = app.context;
        start().smartCleanupMode.set(cleanup == Cleanup::Basic   ? SmartCleanupMode::Basic
                                     : cleanup == Cleanup::Exact ? SmartCleanupMode::Exact
                                                                 : SmartCleanupMode::Smart);
        dictation.languageModel.cleanupCalls.clear();
        if (cleanup == Cleanup::SmartWithModel)
            dictation.languageModel.cleanupAnswers.push_back(SmartCleanupResponse{modelAnswer, "p", 0.1});
        dictation.engine->nextFinal = heard;
        EXPECT_TRUE(startToggleDictation());
        speak(0.3);
        state->toggleRecording();
        EXPECT_TRUE(waitUntil([&] { return !state->isTranscribing() && !state->isRecording(); }));
        settle();
        std::string delivered = state->lastPostProcessedTranscript();
        main.advance(3.0); // the paste and the clipboard's restore
        settle();
        state.reset();
        return delivered;
    }

    // What the model was sent in the last dictation; empty when it was not asked.
    std::string sentToTheModel() const {
        const auto& calls = dictation.languageModel.cleanupCalls;
        return calls.empty() ? std::string() : calls.back().request.transcript;
    }
};

TEST_F(AppStateOrdinaryWordsTest, OrdinarySentencesKeepEveryWordInChatsAndTerminals) {
    const std::pair<const App*, const char*> sentences[] = {
        {&kChat, "the receipt came as an email from the shop"},
        {&kChat, "she sent the minutes as notes to everyone"},
        {&kChat, "we read it as prose rather than poetry"},
        {&kChat, "he put the steps up as a list on the whiteboard"},
        {&kChat, "I had to turn it into a list of chores for the kids"},
        {&kChat, "you can add at checkout"},
        {&kChat, "ask at tonight's meeting"},
        {&kChat, "we could send at sundown"},
        {&kTerminal, "press slash again to search"},
        {&kTerminal, "type slash twice"},
        {&kTerminal, "use slash instead"},
        {&kTerminal, "you can add at checkout"},
        {&kTerminal, "the shop sent the receipt as an email"},
        // Doubles that read as grammar, whatever the letter case the engine wrote.
        {&kChat, "the store we shopped at at the mall"},
        {&kChat, "Who are you waiting for for the interview?"},
        {&kChat, "luckily will will bring the cake"},
        {&kTerminal, "the words AND and OR"},
        {&kTerminal, "where the old station was was never clear to me"},
        // Named shapes closing or inside a sentence about something else.
        {&kEditor, "my teacher always said write it as prose"},
        {&kEditor, "I'll send the figures to you, as a list."},
        {&kChat, "Make it a list, then share it with the team."},
        {&kChat, "She told me: write it as prose."},
        // Places, shops and times after "at"; "slash" as a word of its own.
        {&kChat, "Ask at Tesco if they have boxes."},
        {&kChat, "We can say hello at Maria's party."},
        {&kChat, "Ask at Platform 9 for the guard."},
        {&kChat, "tell at Heathrow T5 where to go"},
        {&kTerminal, "Ask at Tesco if they have boxes."},
        {&kTerminal, "He likes to write slash poetry."},
        {&kTerminal, "Slash fiction is a genre of its own."},
        {&kTerminal, "the door is open slash closed"},
    };
    for (const auto cleanup : {Cleanup::Basic, Cleanup::SmartFallingBack, Cleanup::SmartWithModel}) {
        for (const auto& [app, sentence] : sentences) {
            SCOPED_TRACE(std::string(cleanupName(cleanup)) + ", " + app->front.localizedName.value_or("") +
                         ": " + sentence);
            const std::string delivered = dictate(*app, cleanup, sentence, sentence);
            EXPECT_EQ(comparedWords(delivered), comparedWords(sentence)) << delivered;
            if (cleanup == Cleanup::SmartWithModel) {
                EXPECT_EQ(comparedWords(sentToTheModel()), comparedWords(sentence));
                ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
                EXPECT_THAT(dictation.languageModel.cleanupCalls[0].request.customInstructions,
                            ::testing::Not(HasSubstr("Write the result as")));
            }
        }
    }
}

// Sentences with a double at their end or before a hyphenated word, a quoted filler, a count inside a
// conditional, and "at sign" or "slash" beside ordinary words: whole dictations into a chat and a
// terminal keep every word in every cleanup, exact wording too (where mentions and commands are still
// made).
TEST_F(AppStateOrdinaryWordsTest, DoublesQuotedFillersCountsAndMarkWordsKeepEveryWordInEveryMode) {
    const char* const sentences[] = {
        "It's the town we grew up in in.",
        "that's the account i logged in in",
        "Move it back to to-do.",
        "most of them teach at at risk schools",
        "She wrote \"uh\" on the whiteboard.",
        "If you give me three reasons to go, I will.",
        "Put an at sign before the domain.",
        "the at sign goes between the name and the domain",
        "Ask at e.g. the front desk.",
        "I usually run slash jog in the park.",
    };
    for (const auto cleanup :
         {Cleanup::Basic, Cleanup::SmartFallingBack, Cleanup::SmartWithModel, Cleanup::Exact}) {
        for (const App* app : {&kChat, &kTerminal}) {
            for (const char* sentence : sentences) {
                SCOPED_TRACE(std::string(cleanupName(cleanup)) + ", " +
                             app->front.localizedName.value_or("") + ": " + sentence);
                const std::string delivered = dictate(*app, cleanup, sentence, sentence);
                EXPECT_EQ(comparedWords(delivered), comparedWords(sentence)) << delivered;
                EXPECT_EQ(delivered.find_first_of("@/"), std::string::npos) << delivered;
                if (std::string_view(sentence).find("\"uh\"") != std::string_view::npos) {
                    EXPECT_THAT(delivered, HasSubstr("\"uh\"")) << "the quoted filler";
                }
                if (cleanup == Cleanup::SmartWithModel) {
                    EXPECT_EQ(sentToTheModel(), sentence);
                    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
                    EXPECT_THAT(dictation.languageModel.cleanupCalls[0].request.customInstructions,
                                ::testing::Not(HasSubstr("Produce exactly")));
                }
            }
        }
    }
    // Beside them, in exact wording too, the commands and mentions said as such.
    EXPECT_THAT(dictate(kTerminal, Cleanup::Exact, "then run slash deploy", ""), HasSubstr("/deploy"));
    EXPECT_THAT(dictate(kChat, Cleanup::Exact, "ping at sign dana", ""), HasSubstr("@dana"));
}

TEST_F(AppStateOrdinaryWordsTest, ShapeRequestsCommandsAndMentionsAreStillMade) {
    for (const auto cleanup : {Cleanup::Basic, Cleanup::SmartFallingBack, Cleanup::SmartWithModel}) {
        SCOPED_TRACE(cleanupName(cleanup));
        EXPECT_THAT(dictate(kTerminal, cleanup, "run slash deploy", "Run slash deploy."),
                    HasSubstr("/deploy"));
        EXPECT_THAT(
            dictate(kTerminal, cleanup, "use the slash review command", "Use the slash review command."),
            HasSubstr("the /review command"));
        EXPECT_THAT(dictate(kChat, cleanup, "ping at sign dana", "Ping at sign dana."), HasSubstr("@dana"));
    }
    // A stutter is still written once.
    EXPECT_EQ(comparedWords(dictate(kChat, Cleanup::Basic, "and and then we we left", "")),
              comparedWords("and then we left"));
    // A handle, or one of the user's names where a handle fits, is mentioned; a capital alone makes no
    // handle, and the user's names after "ask" may be places as well.
    EXPECT_THAT(dictate(kChat, Cleanup::SmartWithModel, "ping at dana", "Ping at Dana."),
                ::testing::Not(HasSubstr("@")));
    EXPECT_THAT(dictate(kChat, Cleanup::Basic, "ping at dana_r about it", ""), HasSubstr("@dana_r about it"));
    ASSERT_TRUE(dictation.dictionary.addManual("Priya", main.wallNow()));
    ASSERT_TRUE(dictation.dictionary.addManual("Tesco", main.wallNow()));
    EXPECT_THAT(dictate(kChat, Cleanup::Basic, "cc at priya about it", ""), HasSubstr("@priya about it"));
    EXPECT_THAT(dictate(kChat, Cleanup::SmartWithModel, "ping at priya", "Ping at Priya."),
                HasSubstr("@Priya"));
    for (const char* ordinary : {"ask at tesco if they have boxes", "ask at priya's desk"}) {
        SCOPED_TRACE(ordinary);
        EXPECT_EQ(comparedWords(dictate(kChat, Cleanup::Basic, ordinary, "")), comparedWords(ordinary));
    }
    EXPECT_THAT(dictate(kTerminal, Cleanup::Basic, "type slash help", ""), HasSubstr("/help"));
    EXPECT_EQ(dictate(kTerminal, Cleanup::Basic, "slash deploy", ""), "/deploy");

    // The model is asked for the shape and sent the dictation without the request's words.
    const std::string heard = "write this as an email hi sam thanks for the notes";
    dictate(kChat, Cleanup::SmartWithModel, heard, "Hi Sam, thanks for the notes.");
    EXPECT_EQ(sentToTheModel(), "hi sam thanks for the notes");
    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
    EXPECT_THAT(dictation.languageModel.cleanupCalls[0].request.customInstructions,
                HasSubstr("Write the result as a short email body"));
    dictate(kChat, Cleanup::SmartWithModel, "milk, eggs, bread. As a list.", "- milk\n- eggs\n- bread");
    EXPECT_EQ(sentToTheModel(), "milk, eggs, bread.");
    ASSERT_THAT(dictation.languageModel.cleanupCalls, SizeIs(1));
    EXPECT_THAT(dictation.languageModel.cleanupCalls[0].request.customInstructions,
                HasSubstr("Write the result as a bulleted list"));
}

} // namespace
} // namespace talvora
