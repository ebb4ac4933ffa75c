#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "postprocessing/CleanupPrompt.h"
#include "postprocessing/SmartCleanupError.h"
#include "postprocessing/TransformPrompt.h"
#include "postprocessing/WakeCommandPrompt.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Reply = FakeOnDeviceLanguageModel::Reply;
using Availability = LanguageModelAvailability;
using Reason = LanguageModelUnavailableReason;
using Processor = AppleFoundationModelsPostProcessor;

// `count` letters and spaces in an order that repeats no phrase, as a long ordinary answer reads.
std::string ordinaryText(size_t count) {
    std::string out;
    std::uint32_t state = 7;
    while (out.size() < count) {
        state = state * 1664525u + 1013904223u;
        out += "abcdefghiklmnoprstu "[(state >> 16) % 20];
    }
    return out;
}

const Uuid kFirstPromptId = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kSecondPromptId = *Uuid::parse("22222222-2222-4222-8222-222222222222");

// What the completions delivered, in order.
template <class T> struct Outcomes {
    std::vector<Result<T, Error>> list;
    std::vector<bool> onSchedulerThread;
    const ManualScheduler* scheduler = nullptr;

    Processor::Completion<T> collector() {
        return [this](Result<T, Error> outcome) {
            onSchedulerThread.push_back(scheduler->isSchedulerThread());
            list.push_back(std::move(outcome));
        };
    }
    size_t size() const { return list.size(); }
    const T& value(size_t i = 0) const { return list.at(i).value(); }
    const Error& error(size_t i = 0) const { return list.at(i).error(); }
};

class PostProcessorTest : public ::testing::Test {
protected:
    PostProcessorTest() {
        cleaned.scheduler = &scheduler;
        commands.scheduler = &scheduler;
    }

    // Runs the processor's queue and the scheduler's due work until neither has anything left.
    void settle() {
        do {
            processor->drain();
        } while (scheduler.runPending() > 0);
    }
    // Moves virtual time forward in small steps, letting the queue catch up after each one.
    void advance(double seconds) {
        settle();
        const double target = scheduler.now() + seconds;
        constexpr double kStep = 1.0 / 128;
        while (scheduler.now() + kStep < target) {
            scheduler.advance(kStep);
            settle();
        }
        scheduler.advance(target - scheduler.now());
        settle();
    }

    static SmartCleanupRequest request(std::string transcript = "the build is green") {
        SmartCleanupRequest r;
        r.transcript = std::move(transcript);
        return r;
    }
    ModelCall clean(const SmartCleanupRequest& r, std::optional<Uuid> id = std::nullopt,
                    double timeout = 8.0) {
        return processor->cleanup(r, id, timeout, cleaned.collector());
    }
    ModelCall rewriteSelection(std::optional<Uuid> id = std::nullopt,
                               std::string command = "make this shorter",
                               std::string selected = "We should meet on Monday to talk about the launch.") {
        Processor::SelectionTransform r;
        r.selectedText = std::move(selected);
        r.command = std::move(command);
        r.sessionID = id;
        return processor->transformSelection(r, 4.0, cleaned.collector());
    }
    ModelCall command(Processor::WakeCommand r, double timeout = 5.0) {
        return processor->executeCommand(std::move(r), timeout, commands.collector());
    }
    static Processor::WakeCommand wake(std::string spoken,
                                       std::optional<std::string> previous = std::nullopt) {
        Processor::WakeCommand r;
        r.command = std::move(spoken);
        r.previousText = std::move(previous);
        return r;
    }

    ManualScheduler scheduler;
    FakeOnDeviceLanguageModel model{scheduler};
    FakeLanguageRecognizer recognizer;
    std::unique_ptr<Processor> processor =
        std::make_unique<Processor>(model, recognizer, scheduler, "test.language-model");
    Outcomes<SmartCleanupResponse> cleaned;
    Outcomes<WakeCommandResponse> commands;
};

// Cleanup

TEST_F(PostProcessorTest, CleanupAsksACleanupSessionWithTheBuiltPromptAndReturnsTheCleanedText) {
    model.enqueue(Reply::answer("<response> The build is green. </response>", 1.25));
    auto r = request("um the build is green");
    r.appName = "Slack";
    r.vocabulary = {"Talvora"};
    r.corrections = {{"teh", "the"}};
    r.customInstructions = "Use British spelling.";
    r.formality = WritingFormality::Casual;
    clean(r);
    advance(1.0);
    EXPECT_EQ(cleaned.size(), 0u);
    advance(0.25);

    ASSERT_EQ(cleaned.size(), 1u);
    const auto& response = cleaned.value();
    EXPECT_EQ(response.text, "The build is green.");
    EXPECT_DOUBLE_EQ(response.latency, 1.25);
    EXPECT_EQ(cleaned.onSchedulerThread, std::vector<bool>{true});

    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].prompt, response.prompt);
    EXPECT_EQ(response.prompt, CleanupPrompt::cleanupPrompt(r, recognizer));
    for (const char* line :
         {"\nDestination app: Slack\n", "\nWriting context: work chat\n",
          "contractions are welcome and punctuation stays light.\n", "\nPreferred spellings: Talvora\n",
          "\nRequired heard-to-written corrections: teh -> the\n",
          "\nAdditional cleanup preference: Use British spelling.\n"})
        EXPECT_NE(("\n" + response.prompt).find(line), std::string::npos) << line;
    EXPECT_EQ(model.instructionsOfRequest(0), CleanupPrompt::cleanupSessionInstructions());
    // Deterministic answers; the model's own sampling and length.
    EXPECT_EQ(requests[0].options, (LanguageModelGenerationOptions{std::nullopt, 0.0, std::nullopt}));
    EXPECT_FALSE(requests[0].schema.has_value());
}

struct CleanupAnswerCase {
    const char* label;
    std::string transcript;
    std::optional<std::string> textBeforeCaret;
    std::string outputLanguage;
    Reply reply;
    std::optional<std::string> text; // or the error
    std::optional<Error> error;
};

void PrintTo(const CleanupAnswerCase& c, std::ostream* out) { *out << c.label; }

class CleanupAnswerTest : public PostProcessorTest,
                          public ::testing::WithParamInterface<CleanupAnswerCase> {};

TEST_P(CleanupAnswerTest, TheAnswerIsRepairedAndValidatedAgainstTheTranscript) {
    const auto& c = GetParam();
    auto r = request(c.transcript);
    r.textBeforeCaret = c.textBeforeCaret;
    r.outputLanguage = c.outputLanguage;
    model.enqueue(c.reply);
    clean(r);
    settle();
    ASSERT_EQ(cleaned.size(), 1u) << c.label;
    if (c.text) {
        ASSERT_TRUE(cleaned.list[0].ok()) << c.label << ": " << cleaned.error().message;
        EXPECT_EQ(cleaned.value().text, *c.text) << c.label;
    } else {
        ASSERT_FALSE(cleaned.list[0].ok()) << c.label;
        EXPECT_EQ(cleaned.error(), *c.error) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PostProcessorTest, CleanupAnswerTest,
    ::testing::Values(
        CleanupAnswerCase{"repeat of the caret text removed", "ship it tomorrow", "we should ship it", "",
                          Reply::answer("We should ship it tomorrow"), "tomorrow", std::nullopt},
        CleanupAnswerCase{"capital after a finished sentence", "the deploy failed", "Check the logs.", "",
                          Reply::answer("the deploy failed."), "The deploy failed.", std::nullopt},
        CleanupAnswerCase{"lower case mid-sentence", "definitely ship it", "I think we should", "",
                          Reply::answer("Definitely ship it."), "definitely ship it.", std::nullopt},
        CleanupAnswerCase{"a dictation that opens like a reply", "sure I can make it Thursday", std::nullopt,
                          "", Reply::answer("Sure, I can make it Thursday."), "Sure, I can make it Thursday.",
                          std::nullopt},
        CleanupAnswerCase{"assistant chatter", "the build is green", std::nullopt, "",
                          Reply::answer("Sure, here is the cleaned text: The build is green."), std::nullopt,
                          SmartCleanupError::invalidOutput("assistant-style response")},
        CleanupAnswerCase{"script drift", "the meeting moved to friday", std::nullopt, "",
                          Reply::answer("Встреча перенесена на пятницу"), std::nullopt,
                          SmartCleanupError::invalidOutput("changed the language of the transcript")},
        CleanupAnswerCase{"script change asked for", "the meeting moved to friday", std::nullopt, "Russian",
                          Reply::answer("Встреча перенесена на пятницу"), "Встреча перенесена на пятницу",
                          std::nullopt},
        CleanupAnswerCase{"over-long answer", "abcdefghij", std::nullopt, "",
                          Reply::answer(ordinaryText(211)), std::nullopt,
                          SmartCleanupError::invalidOutput("unexpectedly expanded the transcript")},
        CleanupAnswerCase{"only an echo of the transcript", "the build is green", std::nullopt, "",
                          Reply::answer("<transcript>the build is green</transcript>"), std::nullopt,
                          SmartCleanupError::emptyOutput()},
        CleanupAnswerCase{
            "platform error unchanged", "the build is green", std::nullopt, "",
            Reply::failure(
                LanguageModelGenerationError::make(LanguageModelGenerationError::GuardrailViolation)),
            std::nullopt,
            LanguageModelGenerationError::make(LanguageModelGenerationError::GuardrailViolation)}));

// Pre-warmed sessions

TEST_F(PostProcessorTest, CleanupUsesThePreparedSessionOnceAndDropsTheOthers) {
    processor->prepare(kFirstPromptId, false);
    settle();
    auto sessions = model.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].instructions, CleanupPrompt::cleanupSessionInstructions());
    EXPECT_EQ(sessions[0].prewarms, (std::vector<std::optional<std::string>>{std::nullopt}));

    model.setDefaultReply(Reply::answer("The build is green."));
    clean(request(), kFirstPromptId);
    settle();
    clean(request(), kFirstPromptId); // used up: a new session
    settle();
    ASSERT_EQ(cleaned.size(), 2u);
    auto requests = model.requests();
    EXPECT_EQ(requests[0].session, 0u);
    EXPECT_EQ(requests[1].session, 1u);
}

TEST_F(PostProcessorTest, PreparedSessionsFollowTheirLifecycle) {
    struct Step {
        enum Kind { Prepare, PrepareEdit, Cancel, Clean, CleanWithoutID, Select, Command, Transform } kind;
        Uuid id;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        // For each model request, whether it used the session made by the first prepare.
        std::vector<bool> usedFirstPrepared;
    };
    using S = Step;
    const Case cases[] = {
        {"never-prepared identifier gets a new session and still drops the prepared one",
         {{S::Prepare, kFirstPromptId}, {S::Clean, kSecondPromptId}, {S::Clean, kFirstPromptId}},
         {false, false}},
        {"a second prepare replaces the first",
         {{S::Prepare, kFirstPromptId}, {S::Prepare, kSecondPromptId}, {S::Clean, kFirstPromptId}},
         {false}},
        {"cancel drops the session",
         {{S::Prepare, kFirstPromptId}, {S::Cancel, kFirstPromptId}, {S::Clean, kFirstPromptId}},
         {false}},
        {"cancel of another identifier does nothing",
         {{S::Prepare, kFirstPromptId}, {S::Cancel, kSecondPromptId}, {S::Clean, kFirstPromptId}},
         {true}},
        {"cleanup without identifier leaves it",
         {{S::Prepare, kFirstPromptId}, {S::CleanWithoutID, kFirstPromptId}, {S::Clean, kFirstPromptId}},
         {false, true}},
        {"wake commands and transforms leave it",
         {{S::Prepare, kFirstPromptId},
          {S::Command, kFirstPromptId},
          {S::Transform, kFirstPromptId},
          {S::Clean, kFirstPromptId}},
         {false, false, true}},
        {"edit mode takes its prepared session",
         {{S::PrepareEdit, kFirstPromptId}, {S::Select, kFirstPromptId}},
         {true}},
        {"edit mode with another identifier drops it",
         {{S::PrepareEdit, kFirstPromptId}, {S::Select, kSecondPromptId}, {S::Select, kFirstPromptId}},
         {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeOnDeviceLanguageModel fake(scheduler);
        fake.setDefaultReply(Reply::answer("INSERT\nWe should meet on Monday."));
        Processor p(fake, recognizer, scheduler);
        auto ignore = [](auto) {};
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case S::Prepare: p.prepare(step.id, false); break;
            case S::PrepareEdit: p.prepare(step.id, true); break;
            case S::Cancel: p.cancel(step.id); break;
            case S::Clean: p.cleanup(request("We should meet on Monday."), step.id, 8, ignore); break;
            case S::CleanWithoutID:
                p.cleanup(request("We should meet on Monday."), std::nullopt, 8, ignore);
                break;
            case S::Select: {
                Processor::SelectionTransform r;
                r.selectedText = "We should meet on Monday.";
                r.command = "fix it";
                r.sessionID = step.id;
                p.transformSelection(r, 4, ignore);
                break;
            }
            case S::Command: p.executeCommand(wake("say it"), 5, ignore); break;
            case S::Transform: p.applyTransform("Fix it", "We should meet on Monday.", {}, 5, ignore); break;
            }
            do {
                p.drain();
            } while (scheduler.runPending() > 0);
        }
        std::vector<bool> used;
        for (const auto& r : fake.requests()) used.push_back(r.session == 0);
        EXPECT_EQ(used, c.usedFirstPrepared);
    }
}

TEST_F(PostProcessorTest, EditModeSessionsCarryTheEditInstructions) {
    processor->prepare(kFirstPromptId, true);
    model.enqueue(Reply::answer("<rewritten_text>Hi.</rewritten_text>", 0.75));
    rewriteSelection(kSecondPromptId, "shorter", "Hello there, how are you?");
    advance(0.75);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.value().text, "Hi.");
    EXPECT_DOUBLE_EQ(cleaned.value().latency, 0.75);
    const auto sessions = model.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].instructions, TransformPrompt::editSessionInstructions());
    EXPECT_EQ(sessions[1].instructions, TransformPrompt::editSessionInstructions());
    EXPECT_EQ(model.requests()[0].prompt, cleaned.value().prompt);
    EXPECT_EQ(cleaned.value().prompt,
              TransformPrompt::selectionPrompt("Hello there, how are you?", "shorter", std::nullopt,
                                               std::nullopt, std::nullopt, {}, WritingFormality::Balanced));
}

TEST_F(PostProcessorTest, PrepareDoesNothingWhileTheModelIsUnavailable) {
    model.setAvailability(Availability::unavailable(Reason::ModelNotReady));
    processor->prepare(kFirstPromptId, false);
    settle();
    EXPECT_TRUE(model.sessions().empty());
}

// Availability

TEST_F(PostProcessorTest, CleanupWaitsForAModelThatBecomesReady) {
    model.setAvailability(Availability::unavailable(Reason::ModelNotReady));
    model.enqueue(Reply::answer("The build is green."));
    scheduler.after(0.3, [&] { model.setAvailability(Availability::available()); });
    clean(request());
    advance(0.29);
    EXPECT_TRUE(model.requests().empty());
    advance(0.2); // the next look after 0.3 s finds it ready
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.value().text, "The build is green.");
}

TEST_F(PostProcessorTest, AModelStillNotReadyAfterTheWaitFailsRetryably) {
    model.setAvailability(Availability::unavailable(Reason::ModelNotReady));
    clean(request());
    advance(0.75);
    EXPECT_EQ(cleaned.size(), 0u);
    const int readings = model.availabilityReadings();
    EXPECT_GE(readings, 9); // polled about every 80 ms
    EXPECT_LE(readings, 11);
    advance(0.2);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.error(), SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady));
    EXPECT_EQ(cleaned.error().localizedDescription(),
              "The language model is still loading. Try again in a moment.");
    EXPECT_TRUE(Processor::isRetryable(cleaned.error()));
    EXPECT_TRUE(model.sessions().empty());
    advance(5);
    EXPECT_EQ(cleaned.size(), 1u);
}

TEST_F(PostProcessorTest, EveryJobFailsAtOnceForAModelThatCannotRun) {
    for (Reason reason : {Reason::DeviceNotEligible, Reason::AppleIntelligenceNotEnabled}) {
        SCOPED_TRACE(reasonName(reason));
        cleaned.list.clear();
        commands.list.clear();
        model.setAvailability(Availability::unavailable(reason));
        clean(request());
        rewriteSelection();
        processor->applyTransform("Make it formal", "hey there", {}, 5, cleaned.collector());
        command(wake("write a haiku"));
        settle();
        EXPECT_EQ(scheduler.now(), 0.0);
        const Error expected = SmartCleanupError::unavailable(reason);
        // The user reads where to get the model, not the reason's code name.
        EXPECT_EQ(expected.message.find(reasonName(reason)), std::string::npos) << expected.message;
        EXPECT_NE(expected.message.find("Settings \u25B8 Voice & Cleanup"), std::string::npos)
            << expected.message;
        ASSERT_EQ(cleaned.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(cleaned.error(i), expected);
            EXPECT_FALSE(Processor::isRetryable(cleaned.error(i)));
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands.error(), expected);
    }
    EXPECT_TRUE(model.sessions().empty());
}

TEST_F(PostProcessorTest, TheReasonComesFromAFreshReadingAndIsUnknownWhenTheModelCameBack) {
    model.scriptAvailability({Availability::unavailable(Reason::AppleIntelligenceNotEnabled),
                              Availability::unavailable(Reason::AppleIntelligenceNotEnabled),
                              Availability::available()});
    clean(request());
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.error(), SmartCleanupError::unavailable("unknown reason"));

    model.scriptAvailability(
        {Availability::unavailable(Reason::DeviceNotEligible), Availability::available()});
    command(wake("write a haiku"));
    settle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.error(), SmartCleanupError::unavailable("unknown reason"));
}

TEST_F(PostProcessorTest, ATranscriptInALanguageTheModelDoesNotSpeakIsRefusedBeforeAsking) {
    struct Case {
        const char* label;
        std::string transcript;
        std::optional<std::string> detected;
        std::vector<std::string> supported;
        std::optional<std::string> refusal;
    };
    const std::string russian = "Привет, как у тебя сегодня дела";
    const std::string chinese = "今天的会议改到下午三点";
    const Case cases[] = {
        {"russian without russian", russian, "ru", {"en-US", "fr-FR"}, "Russian"},
        {"russian with russian", russian, "ru", {"en-US", "ru-RU"}, std::nullopt},
        {"no list of languages", russian, "ru", {}, std::nullopt},
        {"language not recognised", russian, std::nullopt, {"en"}, std::nullopt},
        {"latin script is never refused", "Guten Morgen zusammen, wie geht es", "de", {"en"}, std::nullopt},
        {"chinese by its code", chinese, "zh-Hans", {"zh-CN"}, std::nullopt},
        {"chinese without chinese", chinese, "zh-Hans", {"ja-JP"}, "Chinese"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeOnDeviceLanguageModel fake(scheduler);
        fake.setSupportedLanguages(c.supported);
        fake.setDefaultReply(Reply::answer(c.transcript));
        recognizer.defaultAnswer = c.detected;
        Processor p(fake, recognizer, scheduler);
        std::optional<Result<SmartCleanupResponse, Error>> outcome;
        p.cleanup(request(c.transcript), std::nullopt, 8,
                  [&](Result<SmartCleanupResponse, Error> r) { outcome = r; });
        do {
            p.drain();
        } while (scheduler.runPending() > 0);
        ASSERT_TRUE(outcome.has_value());
        if (c.refusal) {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error(),
                      SmartCleanupError::unavailable("the on-device model does not support " + *c.refusal));
            EXPECT_FALSE(Processor::isRetryable(outcome->error()));
            EXPECT_TRUE(fake.sessions().empty());
        } else {
            EXPECT_TRUE(outcome->ok());
            EXPECT_EQ(fake.requests().size(), 1u);
        }
    }
}

// Time-out and cancellation

TEST_F(PostProcessorTest, TheTimeOutFiresExactlyOnTimeAndTheLateAnswerIsDropped) {
    model.enqueue(Reply::answer("The build is green.", 2.0).ignoringStop());
    clean(request(), std::nullopt, 0.5);
    settle();
    scheduler.advance(0.4999);
    settle();
    EXPECT_EQ(cleaned.size(), 0u);
    scheduler.advance(0.0001);
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.error(), SmartCleanupError::timedOut(0.5));
    EXPECT_EQ(cleaned.error().localizedDescription(), "Smart cleanup timed out after 0.5 seconds");
    EXPECT_FALSE(Processor::isRetryable(cleaned.error()));
    EXPECT_TRUE(model.requests()[0].stopRequested);

    advance(3); // the model answers anyway at 2 s
    EXPECT_TRUE(model.requests()[0].completed);
    EXPECT_EQ(cleaned.size(), 1u);
}

TEST_F(PostProcessorTest, AModelErrorBeforeTheTimeOutIsDeliveredOnceAndStopsTheTimer) {
    model.enqueue(Reply::rateLimited(0.2));
    clean(request(), std::nullopt, 5.0);
    advance(0.2);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.error(), LanguageModelGenerationError::rateLimited());
    EXPECT_TRUE(Processor::isRetryable(cleaned.error()));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    advance(10);
    EXPECT_EQ(cleaned.size(), 1u);
}

TEST_F(PostProcessorTest, AnAnswerAndTheTimeOutAtTheSameMomentGiveOneOutcome) {
    model.enqueue(Reply::answer("The build is green.", 0.5).ignoringStop());
    clean(request(), std::nullopt, 0.5);
    settle();
    scheduler.advance(0.5);
    settle();
    EXPECT_EQ(cleaned.size(), 1u);
    advance(1);
    EXPECT_EQ(cleaned.size(), 1u);
}

TEST_F(PostProcessorTest, EveryWaitIsBoundedEvenForAModelThatHangs) {
    struct Case {
        double timeout;
        double firesAt;
        const char* description;
    };
    const Case cases[] = {
        {5.0, 5.0, "Smart cleanup timed out after 5.0 seconds"},
        {std::numeric_limits<double>::infinity(), 300.0, "Smart cleanup timed out after 300.0 seconds"},
        {1e9, 300.0, "Smart cleanup timed out after 300.0 seconds"},
        {-2.0, 0.0, "Smart cleanup timed out after 0.0 seconds"},
        {std::nan(""), 0.0, "Smart cleanup timed out after 0.0 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        cleaned.list.clear();
        model.enqueue(Reply::hang());
        clean(request(), std::nullopt, c.timeout);
        settle();
        const double start = scheduler.now();
        if (c.firesAt > 0) {
            scheduler.advance(c.firesAt - 0.001);
            settle();
            EXPECT_EQ(cleaned.size(), 0u);
        }
        scheduler.advance(start + c.firesAt - scheduler.now());
        settle();
        ASSERT_EQ(cleaned.size(), 1u);
        EXPECT_EQ(cleaned.error().localizedDescription(), c.description);
    }
}

TEST_F(PostProcessorTest, ARetryAfterARetryableFailureGetsANewSessionAndSucceeds) {
    model.enqueue(Reply::rateLimited());
    model.enqueue(Reply::answer("The build is green."));
    clean(request());
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    ASSERT_TRUE(Processor::isRetryable(cleaned.error()));
    clean(request());
    settle();
    ASSERT_EQ(cleaned.size(), 2u);
    EXPECT_EQ(cleaned.value(1).text, "The build is green.");
    EXPECT_EQ(model.sessions().size(), 2u);
}

TEST_F(PostProcessorTest, CancellingDuringTheModelCallEndsWithCancellationAndStopsTheRequest) {
    model.enqueue(Reply::answer("The build is green.", 1.0).ignoringStop());
    auto call = clean(request());
    advance(0.3);
    call.cancel();
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_TRUE(cleaned.error().isCancellation());
    EXPECT_FALSE(Processor::isRetryable(cleaned.error()));
    EXPECT_TRUE(model.requests()[0].stopRequested);
    EXPECT_TRUE(call.isFinished());
    advance(2);
    EXPECT_EQ(cleaned.size(), 1u);
}

TEST_F(PostProcessorTest, CancellingRightAfterTheCallEndsWithTheCancellationWhereverTheJobIs) {
    // The queue may or may not have run the job (and even the model) before cancel(): the caller sees
    // the cancellation either way, and any model request is stopped.
    model.enqueue(Reply::answer("The build is green."));
    auto call = clean(request());
    call.cancel();
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_TRUE(cleaned.error().isCancellation());
    for (const auto& r : model.requests()) EXPECT_TRUE(r.completed);
}

TEST_F(PostProcessorTest, CancellingDuringTheReadinessWaitEndsItAtOnce) {
    model.setAvailability(Availability::unavailable(Reason::ModelNotReady));
    auto call = clean(request());
    advance(0.2);
    call.cancel();
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_TRUE(cleaned.error().isCancellation());
    model.setAvailability(Availability::available());
    advance(1);
    EXPECT_EQ(cleaned.size(), 1u);
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(PostProcessorTest, CancellingAfterDeliveryChangesNothing) {
    model.enqueue(Reply::answer("The build is green."));
    auto call = clean(request());
    settle();
    call.cancel();
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_TRUE(cleaned.list[0].ok());
}

TEST_F(PostProcessorTest, DestroyingTheProcessorCancelsItsRunningJobs) {
    model.enqueue(Reply::hang());
    command(wake("write a haiku"));
    settle();
    processor.reset();
    scheduler.runPending();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands.error().isCancellation());
    scheduler.advance(10);
    EXPECT_EQ(commands.size(), 1u);
}

// Transforms

TEST_F(PostProcessorTest, SelectionRewritesAcceptAScriptChangeOnlyWhenTheCommandAsksForATranslation) {
    struct Case {
        const char* command;
        bool accepted;
    };
    const Case cases[] = {
        {"translate this to Russian", true}, {"make it Russian", true}, {"make this shorter", false}};
    for (const auto& c : cases) {
        cleaned.list.clear();
        model.enqueue(Reply::answer("Давайте встретимся в понедельник"));
        rewriteSelection(std::nullopt, c.command);
        settle();
        ASSERT_EQ(cleaned.size(), 1u);
        if (c.accepted)
            EXPECT_TRUE(cleaned.list[0].ok()) << c.command;
        else
            EXPECT_EQ(cleaned.error(),
                      SmartCleanupError::invalidOutput("changed the language of the transcript",
                                                       SmartCleanupError::Feature::EditMode))
                << c.command;
    }
}

TEST_F(PostProcessorTest, SelectionRewritesMayGrowButNotOpenLikeAReply) {
    std::string longer;
    for (int point = 1; point <= 28; ++point)
        longer += "Point " + std::to_string(point) + " of the launch plan needs a decision. ";
    model.enqueue(Reply::answer(longer));
    model.enqueue(Reply::answer("Here is the shorter text: Monday."));
    rewriteSelection(std::nullopt, "expand this");
    rewriteSelection(std::nullopt, "make this shorter");
    settle();
    ASSERT_EQ(cleaned.size(), 2u);
    EXPECT_TRUE(cleaned.list[0].ok());
    EXPECT_EQ(cleaned.error(1), SmartCleanupError::invalidOutput("assistant-style response",
                                                                 SmartCleanupError::Feature::EditMode));
}

// Every answer that is pasted or replaces text passes the same checks: a runaway answer, broken text or
// one far longer than anything it was given is refused with the reason, whichever job asked.
TEST_F(PostProcessorTest, EveryJobRefusesRunawayBrokenAndOverlongAnswers) {
    const std::string runaway = "We meet on Monday. " + [] {
        std::string out;
        for (int i = 0; i < 40; ++i) out += "Monday Monday ";
        return out;
    }();
    const std::string broken = "We meet on Monday \uFFFD\uFFFD to talk.";
    std::string overlong;
    for (int i = 0; i < 200; ++i) overlong += "Item " + std::to_string(i) + " is new. ";
    const std::pair<std::string, std::string> answers[] = {
        {runaway, "kept repeating itself"},
        {broken, "contained characters that are not valid text"},
        {overlong, "unexpectedly expanded the transcript"},
    };
    using Feature = SmartCleanupError::Feature;
    for (const auto& [answer, reason] : answers) {
        SCOPED_TRACE(answer.substr(0, 40));
        cleaned.list.clear();
        commands.list.clear();
        model.enqueue(Reply::answer(answer));
        rewriteSelection(std::nullopt, "expand this");
        model.enqueue(Reply::answer(answer));
        processor->applyTransform("Expand it.", "We should meet on Monday.", {}, 5.0, cleaned.collector());
        model.enqueue(Reply::answer("INSERT\n" + answer));
        command(wake("write the invitation", std::string("We should meet on Monday.")));
        model.enqueue(Reply::answer("REPLACE_PREVIOUS\n" + answer));
        command(wake("make that longer", std::string("We should meet on Monday.")));
        settle();
        ASSERT_EQ(cleaned.size(), 2u);
        EXPECT_EQ(cleaned.error(0), SmartCleanupError::invalidOutput(reason, Feature::EditMode))
            << "Edit Mode";
        EXPECT_EQ(cleaned.error(1), SmartCleanupError::invalidOutput(reason, Feature::Transform))
            << "a stored transform";
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands.error(0), SmartCleanupError::invalidOutput(reason, Feature::WakeCommand))
            << "a wake command's new text";
        EXPECT_EQ(commands.error(1), SmartCleanupError::invalidOutput(reason, Feature::WakeCommand))
            << "a wake command's replacement";
    }
    // The selection assistant's rewrites are transforms too.
    cleaned.list.clear();
    model.enqueue(Reply::answer(runaway));
    Processor::SelectionTransform assistant;
    assistant.selectedText = "We should meet on Monday.";
    assistant.command = "Fix the grammar";
    assistant.feature = Feature::Transform;
    processor->transformSelection(assistant, 15.0, cleaned.collector());
    settle();
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.error(0).message, "Transform output was rejected: kept repeating itself");
}

// A wake command's answer may grow from the request and the texts it works on (the selection, the
// previous dictation), not from everything on the screen, which it only reads.
TEST_F(PostProcessorTest, AWakeCommandsAnswerIsBoundByTheRequestAndItsTextsNotTheScreen) {
    std::string screen;
    for (int i = 0; screen.size() < 3000; ++i)
        screen += "Message " + std::to_string(i) + " from the thread. ";
    std::string essay;
    for (int i = 0; essay.size() < 12000; ++i) essay += "Yes, point " + std::to_string(i) + " holds. ";
    std::string reply;
    for (int i = 0; reply.size() < 1400; ++i) reply += "Yes, item " + std::to_string(i) + " is fine. ";
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::string> selected;
        bool accepted;
    };
    const Case cases[] = {
        {"twelve thousand characters for a short reply", essay, std::nullopt, false},
        {"a reply within the bound", reply, std::nullopt, true},
        {"a long answer about a long selection", essay, screen, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.list.clear();
        model.enqueue(Reply::answer("INSERT\n" + c.answer));
        auto r = wake("write a short reply saying yes");
        r.screenText = screen;
        r.selectedText = c.selected;
        command(r);
        settle();
        ASSERT_EQ(commands.size(), 1u);
        if (c.accepted) {
            EXPECT_TRUE(commands.list[0].ok());
        } else {
            EXPECT_EQ(commands.error(),
                      SmartCleanupError::invalidOutput("unexpectedly expanded the transcript",
                                                       SmartCleanupError::Feature::WakeCommand));
        }
    }
}

TEST_F(PostProcessorTest, ATransformRunsItsDirectiveAsSessionInstructions) {
    model.enqueue(Reply::answer("<result>Dear team, the launch moves to Monday.</result>", 0.4));
    processor->applyTransform("Make it formal", "hey team launch moves to monday", {}, 20.0,
                              cleaned.collector());
    advance(0.4);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned.value().text, "Dear team, the launch moves to Monday.");
    EXPECT_EQ(cleaned.value().prompt,
              "TEXT TO REWRITE:\n<source_text>\nhey team launch moves to monday\n</source_text>");
    EXPECT_DOUBLE_EQ(cleaned.value().latency, 0.4);
    EXPECT_EQ(model.instructionsOfRequest(0),
              TransformPrompt::transformSessionInstructions("Make it formal"));

    // A directive naming a language allows the change of script; an empty answer never passes.
    model.enqueue(Reply::answer("Команда, запуск переносится на понедельник."));
    model.enqueue(Reply::answer("<source_text>hey</source_text>"));
    processor->applyTransform("Translate to Russian", "team, launch moves to monday", {}, 20.0,
                              cleaned.collector());
    processor->applyTransform("Make it formal", "hey", {"Talvora"}, 20.0, cleaned.collector());
    settle();
    ASSERT_EQ(cleaned.size(), 3u);
    EXPECT_TRUE(cleaned.list[1].ok());
    EXPECT_EQ(cleaned.error(2), SmartCleanupError::emptyOutput(SmartCleanupError::Feature::Transform));
    EXPECT_TRUE(model.requests()[2].prompt.starts_with("Preferred spellings: Talvora\nTEXT TO REWRITE:\n"));
}

// Wake commands

TEST_F(PostProcessorTest, AWakeCommandAsksANewCommandSessionAndReplacesThePreviousText) {
    processor->prepare(kFirstPromptId, false);
    model.enqueue(Reply::answer("REPLACE_PREVIOUS\n- Milk\n- Eggs", 0.5));
    auto r = wake("  make that a bulleted list ", "milk and eggs");
    r.appName = "Notes";
    command(r);
    advance(0.5);
    ASSERT_EQ(commands.size(), 1u);
    const auto& response = commands.value();
    EXPECT_EQ(response.text, "- Milk\n- Eggs");
    EXPECT_TRUE(response.replacesPreviousText);
    EXPECT_DOUBLE_EQ(response.latency, 0.5);
    EXPECT_EQ(response.prompt,
              WakeCommandPrompt::commandPrompt(
                  "make that a bulleted list", std::string("Notes"), std::nullopt, std::nullopt, "",
                  std::nullopt, std::string("milk and eggs"), std::nullopt, {}, WritingFormality::Balanced));
    EXPECT_TRUE(
        response.prompt.ends_with("SPOKEN REQUEST:\n<request>\nmake that a bulleted list\n</request>"));
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].session, 1u); // not the prepared cleanup session
    EXPECT_EQ(model.instructionsOfRequest(0), WakeCommandPrompt::commandSessionInstructions());
}

TEST_F(PostProcessorTest, WakeCommandAnswersDecideBetweenInsertReplaceAndNoText) {
    struct Case {
        const char* label;
        std::string answer;
        std::optional<std::string> previous;
        std::optional<std::string> text; // nothing: emptyOutput
        bool replaces;
    };
    const Case cases[] = {
        {"insert", "INSERT\nThanks, see you at five.", "earlier", "Thanks, see you at five.", false},
        {"replace without a previous text inserts", "REPLACE_PREVIOUS\nHi", std::nullopt, "Hi", false},
        {"replace with a blank previous text inserts", "REPLACE_PREVIOUS\nHi", "  \n", "Hi", false},
        {"answer ignoring the format is inserted whole", "Sure! Here you go\nHi", "earlier",
         "Sure! Here you go\nHi", false},
        {"keyword alone has no text", "REPLACE_PREVIOUS", "earlier", std::nullopt, false},
        {"only an echoed section", "<previous_text>earlier</previous_text>", "earlier", std::nullopt, false},
    };
    for (const auto& c : cases) {
        commands.list.clear();
        model.enqueue(Reply::answer(c.answer));
        command(wake("do it", c.previous));
        settle();
        ASSERT_EQ(commands.size(), 1u) << c.label;
        if (c.text) {
            ASSERT_TRUE(commands.list[0].ok()) << c.label;
            EXPECT_EQ(commands.value().text, *c.text) << c.label;
            EXPECT_EQ(commands.value().replacesPreviousText, c.replaces) << c.label;
        } else {
            EXPECT_EQ(commands.error(),
                      SmartCleanupError::emptyOutput(SmartCleanupError::Feature::WakeCommand))
                << c.label;
        }
    }
}

TEST_F(PostProcessorTest, ABlankWakeCommandFailsWithoutAskingTheModel) {
    command(wake(" \n\t "));
    settle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.error(), SmartCleanupError::emptyOutput(SmartCleanupError::Feature::WakeCommand));
    EXPECT_TRUE(model.sessions().empty());
}

TEST_F(PostProcessorTest, AWakeCommandTimesOutLikeEveryModelCall) {
    model.enqueue(Reply::hang());
    command(wake("write a haiku"), 5.0);
    advance(4.9);
    EXPECT_EQ(commands.size(), 0u);
    advance(0.1);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.error(), SmartCleanupError::timedOut(5.0));
}

} // namespace
} // namespace talvora
