// What the dictionary learns from dictations and from the fixes typed over them, through the controller.
#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "foundation/SerialQueue.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/fake/FakeFocusedTextReader.h"
#include "postprocessing/CorrectionLearningService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

class AppStateVocabularyLearningTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    AppStateVocabularyLearningTest() {
        reader.setFrontmost("com.example.editor");
        reader.setFocused(field);
        dictation.services.correctionLearning = &learning;
    }
    ~AppStateVocabularyLearningTest() override {
        state.reset(); // the controller holds the learning service
    }

    AppState& startBasic() {
        AppState& s = start();
        s.smartCleanupMode.set(SmartCleanupMode::Basic);
        return s;
    }

    // A whole toggle dictation whose session hears `heard`, pasted into the focused field after its
    // text `before`; the field's text snapshot is taken 0.35 s after the paste keys.
    void dictateInto(const std::string& heard, const std::string& before = "") {
        dictation.engine->nextFinal = heard;
        const int contextRequests = dictation.context.contextRequests;
        state->toggleRecording();
        ASSERT_TRUE(waitUntil([&] {
            return state->audioRecorder().isRecording() &&
                   dictation.context.contextRequests > contextRequests;
        }));
        settlePlusQueue();
        speak(0.3);
        state->toggleRecording();
        ASSERT_TRUE(waitUntil([&] { return !state->isTranscribing() && !state->isRecording(); }));
        settle();
        const size_t posted = dictation.keys.posted.size();
        main.advance(0.05);
        ASSERT_GT(dictation.keys.posted.size(), posted) << "the paste keys went out";
        field->setText(before + clipboardText());
        main.advance(4.0);
        settlePlusQueue();
    }

    // Also lets the accessibility reads finish and hands their results back.
    void settlePlusQueue() {
        do {
            queue.drain();
            settle();
        } while (main.runPending() > 0);
    }

    std::vector<std::string> terms() const {
        std::vector<std::string> out;
        for (const auto& e : dictation.dictionary.entries()) out.push_back(e.term);
        return out;
    }
    void forgetTerms() {
        std::vector<Uuid> ids;
        for (const auto& e : dictation.dictionary.entries()) ids.push_back(e.id);
        for (const auto& id : ids) dictation.dictionary.deleteEntry(id);
    }

    FakeFocusedTextReader reader;
    std::shared_ptr<FakeFocusedTextElement> field = std::make_shared<FakeFocusedTextElement>();
    SerialQueue queue{"test.accessibility"};
    CorrectionLearningService learning{main, queue, reader, dictation.dictionary};
};

TEST_F(AppStateVocabularyLearningTest, ATermAtASentencesEndIsLearnedWithoutItsPunctuation) {
    startBasic();
    const char* endings[] = {"we use Kubernetes.", "do we use Kubernetes?", "we use Kubernetes, daily",
                             "we use \"Kubernetes\"", "we use 'Kubernetes'", "we use Kubernetes..."};
    for (const char* heard : endings) {
        SCOPED_TRACE(heard);
        forgetTerms();
        for (int i = 0; i < 3; ++i) dictateInto(heard);
        ASSERT_EQ(terms(), std::vector<std::string>{"Kubernetes"});
        const auto& entry = dictation.dictionary.entries().front();
        EXPECT_EQ(entry.status, DictionaryEntry::Status::Active);
        EXPECT_EQ(entry.observationCount, 3);
    }
}

TEST_F(AppStateVocabularyLearningTest, TextTypedAroundAPasteIsNotLearnedButAFixInsideItIs) {
    startBasic();
    struct Case {
        const char* name;
        const char* heard;
        const char* before; // the field's text before the paste
        // The field when the next dictation starts, from what the paste left there.
        std::string (*typed)(const std::string& field);
        std::vector<std::string> learned;
    };
    const Case cases[] = {
        {"words typed after the paste", "hello", "",
         [](const std::string& f) { return f.substr(0, f.find_last_not_of(' ') + 1) + " world"; }, {}},
        {"words typed before the paste", "hello", "Dear team, ",
         [](const std::string& f) { return "Hi " + f; }, {}},
        {"a fix inside the pasted words", "I met Jon yesterday", "Notes: ",
         [](const std::string& f) {
             std::string out = f;
             out.replace(out.find("Jon"), 3, "John");
             return out;
         },
         {"John"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dictateInto(c.heard, c.before);
        forgetTerms(); // what the dictation itself taught
        field->setText(c.typed(*field->value()));
        dictateInto("next one");
        EXPECT_EQ(terms(), c.learned);
    }
}

// Learning reads what the user said: a snippet's expansion and a word correction's replacement are
// the user's own texts and never become terms, however often they are pasted.
TEST_F(AppStateVocabularyLearningTest, TermsAreLearnedFromTheWordsSaidNotFromExpansionsOrCorrections) {
    AppState& s = startBasic();
    ASSERT_TRUE(dictation.snippets.add("my sig", "Best regards, Jane Doe, Acme-Corp GmbH", Date{}));
    s.wordCorrections.set("cube cuddle -> KubeCtl");
    for (int i = 0; i < 3; ++i) {
        dictateInto("thanks for the review, my sig");
        dictateInto("run cube cuddle on the Zephyr cluster");
    }
    EXPECT_NE(s.lastTranscript().find("KubeCtl"), std::string::npos) << "the correction was applied";
    EXPECT_EQ(terms(), std::vector<std::string>{"Zephyr"});
    EXPECT_EQ(dictation.dictionary.entries().front().status, DictionaryEntry::Status::Active);
}

// The spoken side of a word correction is the spelling the user said is wrong: learning it would make
// the next dictation's engine favour it.
TEST_F(AppStateVocabularyLearningTest, TheMisheardSideOfAWordCorrectionIsNeverLearned) {
    AppState& s = startBasic();
    s.wordCorrections.set("Jon Smyth -> John Smith\nKuberneats => Kubernetes");
    for (int i = 0; i < 3; ++i) {
        dictateInto("ask Jon Smyth about Zephyr");
        dictateInto("Jon   Smyth runs Kuberneats on Nimbus");
    }
    EXPECT_EQ(s.lastTranscript(), "John Smith runs Kubernetes on Nimbus");
    std::vector<std::string> learned = terms();
    std::sort(learned.begin(), learned.end());
    EXPECT_EQ(learned, (std::vector<std::string>{"Nimbus", "Zephyr"}));
}

// With no language model on this computer (smart cleanup falls back to the basic cleanup), learning
// goes on as with the basic cleanup chosen.
TEST_F(AppStateVocabularyLearningTest, TermsAreLearnedWhenTheBasicCleanupStandsInForAMissingModel) {
    AppState& s = start();
    s.smartCleanupMode.set(SmartCleanupMode::Smart);
    for (int i = 0; i < 3; ++i) {
        dictation.languageModel.cleanupAnswers.push_back(fail(
            LanguageModelGenerationError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible)));
        dictateInto("we deploy with Kubernetes");
    }
    ASSERT_EQ(terms(), std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(dictation.dictionary.entries().front().status, DictionaryEntry::Status::Active);
}

} // namespace
} // namespace talvora
