// The local language model behind the features that ask it: smart cleanup, a stored transform and meeting
// notes, through their real code on the manual scheduler, with a scripted engine in place of a real model.
// The answers are scripted; what is tested is the plumbing: prompts reaching the model, answers coming
// back, time-outs and cancellation stopping the model's work.
#include "Meetings/MeetingNotesGenerator.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageModelEngine.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/ml/LocalLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/SmartCleanupError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <set>

namespace talvora {
namespace {

using Engine = testing::FakeLanguageModelEngine;
using testing::Gate;
using Processor = AppleFoundationModelsPostProcessor;

MeetingSegment longSegment(char unit) {
    MeetingSegment segment;
    segment.text = std::string(6000, unit);
    return segment;
}

class LocalLanguageModelCallersTest : public ::testing::Test {
protected:
    LocalLanguageModelCallersTest() {
        engine->contextTokens = 32000;
        model.load("Qwen/Qwen2.5-0.5B-Instruct", "/models/small", {"en"});
        model.drain();
    }
    ~LocalLanguageModelCallersTest() override {
        gate.open();
        model.drain();
    }

    // Runs the processor's queue, the model's worker and the scheduler until none has work left.
    void settle() {
        do {
            processor.drain();
            model.drain();
        } while (scheduler.runPending() > 0);
    }
    // Runs what the scheduler and the processor have, leaving the model's worker alone (it is held).
    void settleWithoutModel() {
        do {
            processor.drain();
        } while (scheduler.runPending() > 0);
    }

    static SmartCleanupRequest request(std::string transcript) {
        SmartCleanupRequest r;
        r.transcript = std::move(transcript);
        return r;
    }

    Gate gate;
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    LocalLanguageModel model{[this](const std::filesystem::path&, std::stop_token) {
        return Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(
            std::shared_ptr<ml::LanguageModelEngine>(engine));
    }};
    ManualScheduler scheduler;
    FakeLanguageRecognizer recognizer;
    Processor processor{model, recognizer, scheduler, "test.language-model"};
    std::vector<Result<SmartCleanupResponse, Error>> cleaned;
};

TEST_F(LocalLanguageModelCallersTest, SmartCleanupOfADictationRunsThroughTheModel) {
    std::string seen;
    engine->reply = [&](const std::string& conversation) {
        seen = conversation;
        return std::string("The build is green.");
    };
    const Uuid recording = Uuid::random();
    processor.prepare(recording, false);
    settle();
    const auto warmed = engine->counters();
    EXPECT_EQ(warmed.prefills, 1u) << "the pre-warmed session prefilled its instructions";

    processor.cleanup(request("um the build is green"), recording, 8.0,
                      [&](Result<SmartCleanupResponse, Error> r) { cleaned.push_back(std::move(r)); });
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    ASSERT_TRUE(cleaned[0]) << cleaned[0].error().message;
    EXPECT_EQ(cleaned[0]->text, "The build is green.");
    EXPECT_NE(seen.find("um the build is green"), std::string::npos);
    EXPECT_EQ(engine->counters().contexts, 1u) << "the pre-warmed session answered";
}

TEST_F(LocalLanguageModelCallersTest, AStoredTransformRewritesTheText) {
    engine->reply = [](const std::string&) { return std::string("We should meet Monday about the launch."); };
    processor.applyTransform("Make it shorter.", "We should meet on Monday to talk about the launch.", {},
                             8.0,
                             [&](Result<SmartCleanupResponse, Error> r) { cleaned.push_back(std::move(r)); });
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    ASSERT_TRUE(cleaned[0]) << cleaned[0].error().message;
    EXPECT_EQ(cleaned[0]->text, "We should meet Monday about the launch.");
}

// A model that loses its way writes one phrase until it runs out of room, with broken characters
// where a character's bytes were cut: the transform is refused with the reason, so the selection stays.
TEST_F(LocalLanguageModelCallersTest, ATransformWhoseAnswerRunsAwayIsRefused) {
    const std::string selected = "We should meet on Monday to talk about the launch.";
    const std::string answers[] = {
        [] {
            std::string out = "We should meet on Monday";
            while (out.size() < 2048) out += " and Monday";
            return out;
        }(),
        "We should meet on Monday \xF0\x9F to talk about the launch.",
    };
    constexpr auto kTransform = SmartCleanupError::Feature::Transform;
    const Error reasons[] = {
        SmartCleanupError::invalidOutput(SmartCleanupError::kRunawayRepetition, kTransform),
        SmartCleanupError::invalidOutput(SmartCleanupError::kInvalidText, kTransform)};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(reasons[i].message);
        cleaned.clear();
        engine->reply = [&](const std::string&) { return answers[i]; };
        processor.applyTransform(
            "Make it more formal.", selected, {}, 8.0,
            [&](Result<SmartCleanupResponse, Error> r) { cleaned.push_back(std::move(r)); });
        settle();
        ASSERT_EQ(cleaned.size(), 1u);
        ASSERT_FALSE(cleaned[0]) << cleaned[0]->text;
        EXPECT_EQ(cleaned[0].error(), reasons[i]);
    }
}

TEST_F(LocalLanguageModelCallersTest, ACleanupThatOutlastsItsTimeOutIsStoppedAndTheModelMovesOn) {
    engine->reply = [](const std::string&) { return std::string(400, 'a'); };
    engine->beforeStep = [&](std::size_t step) {
        if (step == 3) gate.wait();
    };
    processor.cleanup(request("the build is green"), std::nullopt, 2.0,
                      [&](Result<SmartCleanupResponse, Error> r) { cleaned.push_back(std::move(r)); });
    settleWithoutModel();
    ASSERT_TRUE(gate.waitForArrival());
    scheduler.advance(1.9);
    settleWithoutModel();
    EXPECT_TRUE(cleaned.empty());
    scheduler.advance(0.1);
    settleWithoutModel();
    ASSERT_EQ(cleaned.size(), 1u);
    ASSERT_FALSE(cleaned[0]);
    EXPECT_TRUE(cleaned[0].error().is(SmartCleanupError::kDomain, SmartCleanupError::TimedOut));

    const auto atTimeout = engine->counters();
    gate.open();
    model.drain();
    EXPECT_EQ(engine->counters().decodeSteps, atTimeout.decodeSteps) << "no step after the stop";

    // The worker is free for the next request.
    engine->beforeStep = nullptr;
    engine->reply = [](const std::string&) { return std::string("The build is green."); };
    processor.cleanup(request("the build is green"), std::nullopt, 2.0,
                      [&](Result<SmartCleanupResponse, Error> r) { cleaned.push_back(std::move(r)); });
    settle();
    ASSERT_EQ(cleaned.size(), 2u);
    EXPECT_TRUE(cleaned[1]);
}

TEST_F(LocalLanguageModelCallersTest, MeetingNotesSummariseEachSectionThenAnswerInTheSchema) {
    const std::string notes = nlohmann::json{{"title", "Budget review"},
                                             {"summary", "We went over the budget."},
                                             {"keyPoints", {"Travel is over plan"}},
                                             {"decisions", {"Cut travel"}},
                                             {"actionItems", {"Send the new numbers"}}}
                                  .dump();
    engine->constraintDocuments[GeneratedMeetingNotes::schema().jsonSchema] = notes;
    std::set<std::string> sections;
    engine->reply = [&](const std::string& conversation) {
        if (conversation.find("one part of a longer meeting") != std::string::npos)
            sections.insert(conversation);
        return std::string("Travel spending came up.");
    };
    MeetingNotesGenerator generator(model, scheduler, 30);
    std::vector<MeetingNotesGenerator::Outcome> outcomes;
    generator.generate({longSegment('x'), longSegment('y')},
                       [&](MeetingNotesGenerator::Outcome o) { outcomes.push_back(std::move(o)); });
    settle();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0]) << outcomes[0].error().message;
    EXPECT_EQ(sections.size(), 2u);
    EXPECT_EQ(outcomes[0]->title, "Budget review");
    EXPECT_EQ(outcomes[0]->actionItems, std::vector<std::string>{"Send the new numbers"});
}

TEST_F(LocalLanguageModelCallersTest, CancellingMeetingNotesStopsTheSectionBeingWritten) {
    engine->reply = [](const std::string&) { return std::string(400, 's'); };
    engine->beforeStep = [&](std::size_t step) {
        if (step == 2) gate.wait();
    };
    MeetingNotesGenerator generator(model, scheduler, 30);
    std::vector<MeetingNotesGenerator::Outcome> outcomes;
    auto call =
        generator.generate({longSegment('x'), longSegment('y')},
                           [&](MeetingNotesGenerator::Outcome o) { outcomes.push_back(std::move(o)); });
    scheduler.runPending();
    ASSERT_TRUE(gate.waitForArrival())
        << outcomes.size() << (outcomes.empty() || outcomes[0] ? "" : outcomes[0].error().message);
    call.cancel();
    scheduler.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_FALSE(outcomes[0]);
    // Stopped before any section was summarised: the generator reports that none could be.
    EXPECT_EQ(outcomes[0].error(), MeetingNotesError::allSectionsFailed());
    const auto atCancel = engine->counters();
    gate.open();
    model.drain();
    EXPECT_EQ(engine->counters().decodeSteps, atCancel.decodeSteps);
    EXPECT_EQ(engine->counters().prefills, atCancel.prefills) << "no further section was asked";
}

} // namespace
} // namespace talvora
