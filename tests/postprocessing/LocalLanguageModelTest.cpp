#include "platform/ml/LocalLanguageModel.h"

#include "platform/fake/FakeLanguageModelEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

using Engine = testing::FakeLanguageModelEngine;
using testing::Gate;
using Phase = LocalLanguageModel::State::Phase;
using Reason = LanguageModelUnavailableReason;
using Answer = Result<std::string, Error>;

// Completions as they arrive from the model's worker; waits for them with a real-time bound.
class ModelAnswers {
public:
    LanguageModelCompletion collector() {
        return [this](Answer answer) {
            std::lock_guard lock(mutex_);
            list_.push_back(std::move(answer));
            changed_.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return list_.size() >= count; });
    }
    Answer at(std::size_t i) {
        std::lock_guard lock(mutex_);
        return list_.at(i);
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return list_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> list_;
};

class LocalLanguageModelTest : public ::testing::Test {
protected:
    LocalLanguageModelTest() {
        engine->reply = [](const std::string& conversation) {
            // Echoes the last user turn, so each answer shows which prompt reached the model.
            const std::string open = "<|im_start|>user\n";
            const auto at = conversation.rfind(open);
            const auto end = conversation.find("<|im_end|>", at);
            return "re: " + conversation.substr(at + open.size(), end - at - open.size());
        };
    }

    // Loads the fake engine and waits until the model is ready.
    void loadReady() {
        model.load("Qwen/Qwen2.5-0.5B-Instruct", "/models/small", {"en", "de"});
        model.drain();
        ASSERT_EQ(model.state().phase, Phase::Ready);
    }

    Answer ask(LanguageModelSession& session, const std::string& prompt,
               LanguageModelGenerationOptions options = {}) {
        ModelAnswers answers;
        session.respond(prompt, options, {}, answers.collector());
        EXPECT_TRUE(answers.waitFor(1));
        return answers.at(0);
    }

    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    std::vector<std::filesystem::path> loadedFolders;
    std::function<Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(const std::filesystem::path&,
                                                                          std::stop_token)>
        loader = [this](const std::filesystem::path& folder,
                        std::stop_token) -> Result<std::shared_ptr<ml::LanguageModelEngine>, Error> {
        loadedFolders.push_back(folder);
        return std::shared_ptr<ml::LanguageModelEngine>(engine);
    };
    LocalLanguageModel model{
        [this](const std::filesystem::path& f, std::stop_token s) { return loader(f, s); }};
};

// ---- Availability ----

TEST_F(LocalLanguageModelTest, AvailabilityFollowsWhereTheModelStands) {
    std::vector<LocalLanguageModel::State> seen;
    model.setStateObserver([&](const LocalLanguageModel::State& s) { seen.push_back(s); });

    // Nothing on the machine: the quiet fallback reason.
    EXPECT_FALSE(model.availability().isAvailable);
    EXPECT_EQ(model.availability().reason, Reason::DeviceNotEligible);

    model.showDownloading("Qwen/Qwen2.5-0.5B-Instruct", 0.4);
    EXPECT_EQ(model.availability().reason, Reason::ModelNotReady);
    EXPECT_DOUBLE_EQ(model.state().progress, 0.4);

    Gate gate;
    loader = [&](const std::filesystem::path&,
                 std::stop_token) -> Result<std::shared_ptr<ml::LanguageModelEngine>, Error> {
        gate.wait();
        return std::shared_ptr<ml::LanguageModelEngine>(engine);
    };
    model.load("Qwen/Qwen2.5-0.5B-Instruct", "/models/small", {"en"});
    ASSERT_TRUE(gate.waitForArrival());
    EXPECT_EQ(model.state().phase, Phase::Loading);
    EXPECT_EQ(model.availability().reason, Reason::ModelNotReady);
    gate.open();
    model.drain();
    EXPECT_TRUE(model.availability().isAvailable);
    EXPECT_EQ(model.supportedLanguages(), std::vector<std::string>{"en"});

    // The model went away (removed by the user): back to the quiet fallback, requests fail.
    auto session = model.makeSession("Be brief.");
    model.showNoModel();
    EXPECT_EQ(model.availability().reason, Reason::DeviceNotEligible);
    auto answer = ask(*session, "hello");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().is(LanguageModelGenerationError::kDomain,
                                  LanguageModelGenerationError::AssetsUnavailable));

    std::vector<Phase> phases;
    for (const auto& s : seen) phases.push_back(s.phase);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::Downloading, Phase::Loading, Phase::Ready, Phase::NoModel}));
}

TEST_F(LocalLanguageModelTest, AModelThatCannotBeLoadedFailsQuietlyWithItsReason) {
    loader = [](const std::filesystem::path&,
                std::stop_token) -> Result<std::shared_ptr<ml::LanguageModelEngine>, Error> {
        return fail(Error("Checkpoint", 4, "config.json is not valid JSON"));
    };
    model.load("Qwen/Qwen2.5-1.5B-Instruct", "/models/broken", {});
    model.drain();
    EXPECT_EQ(model.state().phase, Phase::Failed);
    EXPECT_EQ(model.state().message, "config.json is not valid JSON");
    EXPECT_EQ(model.availability().reason, Reason::DeviceNotEligible);
}

TEST_F(LocalLanguageModelTest, ALoadOvertakenByAnotherChoiceIsDropped) {
    Gate gate;
    loader = [&](const std::filesystem::path& folder,
                 std::stop_token) -> Result<std::shared_ptr<ml::LanguageModelEngine>, Error> {
        loadedFolders.push_back(folder);
        if (folder == "/models/first") gate.wait();
        return std::shared_ptr<ml::LanguageModelEngine>(engine);
    };
    model.load("first", "/models/first", {});
    ASSERT_TRUE(gate.waitForArrival());
    model.showDownloading("second", 0.1);
    gate.open();
    model.drain();
    EXPECT_EQ(model.state().phase, Phase::Downloading);
    EXPECT_EQ(model.state().model, "second");
    EXPECT_FALSE(model.availability().isAvailable);
}

// ---- Answers ----

TEST_F(LocalLanguageModelTest, AnAnswerComesFromTheInstructionsAndPromptRenderedByTheChatTemplate) {
    loadReady();
    std::string conversation;
    engine->reply = [&](const std::string& c) {
        conversation = c;
        return std::string("Hello there.");
    };
    auto session = model.makeSession("Fix the punctuation.");
    auto answer = ask(*session, "hello there");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "Hello there.");
    EXPECT_EQ(conversation, "<|im_start|>system\nFix the punctuation.<|im_end|>\n"
                            "<|im_start|>user\nhello there<|im_end|>\n<|im_start|>assistant\n");
}

TEST_F(LocalLanguageModelTest, PrewarmPrefillsTheInstructionsOnceAndRequestsReuseThem) {
    loadReady();
    const std::string instructions(300, 'i');
    auto session = model.makeSession(instructions);
    session->prewarm(std::nullopt);
    model.drain();
    const auto warmed = engine->counters();
    EXPECT_EQ(warmed.prefills, 1u);
    EXPECT_GE(warmed.prefilledTokens, 300u);

    ASSERT_TRUE(ask(*session, "first"));
    const auto first = engine->counters();
    // Only the user's turn and the assistant's opening were new.
    EXPECT_LT(first.prefilledTokens - warmed.prefilledTokens, 50u);

    // The conversation goes on in the same cache: the second turn sees the first.
    std::string conversation;
    engine->reply = [&](const std::string& c) {
        conversation = c;
        return std::string("two");
    };
    ASSERT_TRUE(ask(*session, "second"));
    EXPECT_NE(conversation.find("re: first"), std::string::npos);
    EXPECT_LT(engine->counters().prefilledTokens - first.prefilledTokens, 60u);
    EXPECT_EQ(engine->counters().contexts, 1u);
}

TEST_F(LocalLanguageModelTest, GenerationOptionsShapeTheAnswer) {
    loadReady();
    engine->reply = [](const std::string&) { return std::string("abcdefghij"); };
    auto session = [&] { return model.makeSession("x"); };

    LanguageModelGenerationOptions limited;
    limited.maximumResponseTokens = 4;
    EXPECT_EQ(ask(*session(), "p", limited).value(), "abcd");

    LanguageModelGenerationOptions greedy;
    greedy.temperature = 0.0;
    EXPECT_EQ(ask(*session(), "p", greedy).value(), "abcdefghij");

    // A seeded draw is the same every time; the fake's runner-up shows the draw really happened.
    LanguageModelGenerationOptions seeded;
    seeded.sampling = LanguageModelSamplingMode::randomTop(2, 42);
    seeded.temperature = 1.0;
    const std::string a = ask(*session(), "p", seeded).value();
    const std::string b = ask(*session(), "p", seeded).value();
    EXPECT_EQ(a, b);
    EXPECT_NE(a, "abcdefghij");
}

TEST_F(LocalLanguageModelTest, APromptOrAnswerBeyondTheContextWindowFails) {
    engine->contextTokens = 80;
    loadReady();
    auto tooLong = ask(*model.makeSession("x"), std::string(200, 'w'));
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.error().is(LanguageModelGenerationError::kDomain,
                                   LanguageModelGenerationError::ExceededContextWindowSize));

    engine->reply = [](const std::string&) { return std::string(100, 'a'); };
    auto runsOver = ask(*model.makeSession("x"), "short");
    ASSERT_FALSE(runsOver);
    EXPECT_TRUE(runsOver.error().is(LanguageModelGenerationError::kDomain,
                                    LanguageModelGenerationError::ExceededContextWindowSize));
}

TEST_F(LocalLanguageModelTest, AFailedStepFailsTheRequestAndTheSessionRecovers) {
    loadReady();
    auto session = model.makeSession("x");
    engine->failAtStep = 3;
    auto failed = ask(*session, "one");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(LanguageModelGenerationError::kDomain,
                                  LanguageModelGenerationError::DecodingFailure));
    engine->failAtStep.reset();
    EXPECT_EQ(ask(*session, "two").value(), "re: two");
}

// ---- One request at a time, cancellation ----

TEST_F(LocalLanguageModelTest, ConcurrentRequestsWaitTheirTurnAndAllAnswer) {
    loadReady();
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    engine->beforeStep = [&](std::size_t) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::yield();
        --inside;
    };
    ModelAnswers answers;
    std::vector<std::shared_ptr<LanguageModelSession>> sessions;
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) sessions.push_back(model.makeSession("s"));
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            sessions[std::size_t(i)]->respond("n" + std::to_string(i), {}, {}, answers.collector());
        });
    // The same session asked twice at once: the second waits for the first.
    sessions[0]->respond("again", {}, {}, answers.collector());
    for (auto& t : callers) t.join();
    ASSERT_TRUE(answers.waitFor(5));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(answers.at(i)) << i;
    EXPECT_EQ(most.load(), 1);
}

TEST_F(LocalLanguageModelTest, AStopEndsARunningRequestWithinOneStepAndAWaitingOneAtOnce) {
    loadReady();
    engine->reply = [](const std::string&) { return std::string(500, 'a'); };
    Gate gate;
    engine->beforeStep = [&](std::size_t step) {
        if (step == 5) gate.wait();
    };
    ModelAnswers running;
    ModelAnswers waiting;
    std::stop_source stopRunning;
    std::stop_source stopWaiting;
    auto first = model.makeSession("x");
    auto second = model.makeSession("y");
    first->respond("long", {}, stopRunning.get_token(), running.collector());
    second->respond("queued", {}, stopWaiting.get_token(), waiting.collector());
    ASSERT_TRUE(gate.waitForArrival());

    // The waiting request ends at once and never reaches the model.
    stopWaiting.request_stop();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(waiting.at(0).error().isCancellation());

    stopRunning.request_stop();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_TRUE(running.at(0).error().isCancellation());
    const auto atStop = engine->counters();
    gate.open();
    model.drain();
    // The step under way finishes; no other starts.
    EXPECT_EQ(engine->counters().decodeSteps, atStop.decodeSteps);
    EXPECT_EQ(engine->counters().prefills, atStop.prefills);
    EXPECT_EQ(running.size(), 1u);
}

TEST_F(LocalLanguageModelTest, AStopReachesTheEngineDuringTheLongPrefill) {
    loadReady();
    Gate gate;
    engine->beforeStep = [&](std::size_t step) {
        if (step == 0) gate.wait();
    };
    ModelAnswers answers;
    std::stop_source stop;
    model.makeSession("x")->respond(std::string(2000, 'p'), {}, stop.get_token(), answers.collector());
    ASSERT_TRUE(gate.waitForArrival());
    stop.request_stop();
    gate.open();
    model.drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers.at(0).error().isCancellation());
    EXPECT_EQ(engine->counters().interrupted, 1u);
    EXPECT_EQ(engine->counters().decodeSteps, 0u);
}

TEST_F(LocalLanguageModelTest, GoingAwayCancelsWhatWaitsAndLaterRequestsFail) {
    auto owned = std::make_unique<LocalLanguageModel>(
        [this](const std::filesystem::path& f, std::stop_token s) { return loader(f, s); });
    owned->load("m", "/m", {});
    owned->drain();
    // The first request's prefill is held until the teardown reaches it.
    std::promise<void> prefilling;
    bool stopReachedThePrefill = false;
    engine->beforeStep = [&](std::size_t step) {
        if (step != 0) return;
        prefilling.set_value();
        stopReachedThePrefill = engine->waitForStopOfStep(std::chrono::seconds(10));
    };
    auto session = owned->makeSession("x");
    ModelAnswers answers;
    session->respond("one", {}, {}, answers.collector());
    session->respond("two", {}, {}, answers.collector());
    ASSERT_EQ(prefilling.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    owned.reset();
    EXPECT_TRUE(stopReachedThePrefill);
    ASSERT_TRUE(answers.waitFor(2));
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_FALSE(answers.at(i)) << "answer " << i << " came through: " << *answers.at(i);
        EXPECT_TRUE(answers.at(i).error().isCancellation()) << answers.at(i).error().message;
    }
    EXPECT_EQ(engine->counters().interrupted, 1u);
    EXPECT_EQ(engine->counters().decodeSteps, 0u);
    session->respond("three", {}, {}, answers.collector());
    ASSERT_TRUE(answers.waitFor(3));
    EXPECT_FALSE(answers.at(2));
}

// ---- Guided generation ----

TEST_F(LocalLanguageModelTest, GuidedGenerationAnswersWithTheConstrainedDocument) {
    loadReady();
    const std::string schema =
        R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"]})";
    const std::string document = R"({"title":"Weekly sync"})";
    engine->constraintDocuments[schema] = document;
    std::string conversation;
    // The unconstrained model would ramble; the mask holds it to the document.
    engine->reply = [&](const std::string& c) {
        conversation = c;
        return std::string("Sure! Here are your notes");
    };
    ModelAnswers answers;
    model.makeSession("Summarize.")
        ->respondGenerating("the transcript", {"Notes", "", schema}, {}, {}, answers.collector());
    ASSERT_TRUE(answers.waitFor(1));
    auto answer = answers.at(0);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, document);
    EXPECT_EQ(nlohmann::json::parse(*answer).at("title"), "Weekly sync");
    EXPECT_NE(conversation.find(schema), std::string::npos); // the model is shown the schema

    struct Case {
        const char* name;
        std::string schema;
        std::optional<int> maximumTokens;
        LanguageModelGenerationError::Code expected;
    };
    const std::vector<Case> failures{
        {"a schema the constraint cannot follow", R"({"type":"object","patternProperties":{}})", std::nullopt,
         LanguageModelGenerationError::UnsupportedGuide},
        {"a length limit before the document closes", schema, 5,
         LanguageModelGenerationError::DecodingFailure},
    };
    for (const auto& c : failures) {
        LanguageModelGenerationOptions options;
        options.maximumResponseTokens = c.maximumTokens;
        ModelAnswers failed;
        model.makeSession("x")->respondGenerating("t", {"Notes", "", c.schema}, options, {},
                                                  failed.collector());
        ASSERT_TRUE(failed.waitFor(1)) << c.name;
        ASSERT_FALSE(failed.at(0)) << c.name;
        EXPECT_TRUE(failed.at(0).error().is(LanguageModelGenerationError::kDomain, c.expected)) << c.name;
    }
}

} // namespace
} // namespace talvora
