// The local language model on a real (tiny, random) checkpoint in the standard layout: the decoder
// runtime, the model's tokenizer and chat template, and guided generation, joined as the application
// loads them. The answers are nonsense; what is tested is that they come back through every path: a
// plain answer, a JSON answer of a schema the features use, a transform through its real caller, meeting
// notes through theirs up to their time-out, and a stop halfway.
#include "KeldrinCore/DecoderLanguageModelEngine.h"
#include "Meetings/MeetingNotesGenerator.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/ml/DecoderCheckpointWriter.h"
#include "platform/ml/LocalLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/SmartCleanupError.h"
#include "support/ChatModelFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace talvora {
namespace {

class Answers {
public:
    LanguageModelCompletion collector() {
        return [this](Result<std::string, Error> answer) {
            std::lock_guard lock(mutex_);
            list_.push_back(std::move(answer));
            changed_.notify_all();
        };
    }
    Result<std::string, Error> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !list_.empty(); });
        if (list_.empty()) return fail(Error("test", 0, "no answer"));
        return list_.front();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Result<std::string, Error>> list_;
};

// The real engine, with the model's worker held at one decode step so that a test can act while an answer is
// being written.
class HeldEngine final : public ml::LanguageModelEngine {
public:
    HeldEngine(std::shared_ptr<ml::LanguageModelEngine> inner, testing::Gate& gate, std::size_t holdAtStep)
        : inner_(std::move(inner)), gate_(gate), holdAtStep_(holdAtStep) {}

    Result<std::vector<ml::TokenId>, Error> encodeChat(const std::vector<ml::ChatMessage>& messages,
                                                       bool addGenerationPrompt) const override {
        return inner_->encodeChat(messages, addGenerationPrompt);
    }
    std::string detokenize(const std::vector<ml::TokenId>& tokens) const override {
        return inner_->detokenize(tokens);
    }
    const std::vector<ml::TokenId>& stopTokens() const override { return inner_->stopTokens(); }
    std::size_t vocabularySize() const override { return inner_->vocabularySize(); }
    std::size_t contextLength() const override { return inner_->contextLength(); }
    ml::GenerationDefaults defaults() const override { return inner_->defaults(); }
    Result<ml::TokenId, Error> sample(const std::vector<float>& logits, const ml::SamplingSettings& settings,
                                      const ml::TokenMask* mask, std::mt19937_64& random) const override {
        return inner_->sample(logits, settings, mask, random);
    }
    Result<std::unique_ptr<ml::TokenConstraint>, Error> constrain(const std::string& jsonSchema) const override {
        return inner_->constrain(jsonSchema);
    }
    std::unique_ptr<ml::EngineContext> newContext() override {
        return std::make_unique<Context>(inner_->newContext(), *this);
    }

private:
    class Context final : public ml::EngineContext {
    public:
        Context(std::unique_ptr<ml::EngineContext> inner, HeldEngine& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        std::size_t length() const override { return inner_->length(); }
        void truncate(std::size_t length) override { inner_->truncate(length); }
        Result<std::vector<float>, Error> append(const std::vector<ml::TokenId>& tokens,
                                                 std::stop_token stop) override {
            if (tokens.size() == 1 && ++owner_.decodeSteps_ == owner_.holdAtStep_) owner_.gate_.wait();
            return inner_->append(tokens, stop);
        }

    private:
        std::unique_ptr<ml::EngineContext> inner_;
        HeldEngine& owner_;
    };

    std::shared_ptr<ml::LanguageModelEngine> inner_;
    testing::Gate& gate_;
    const std::size_t holdAtStep_;
    std::atomic<std::size_t> decodeSteps_{0};
};

class LocalLanguageModelRandomModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto files = testing::writeChatModelFiles(temp.path(), testing::ChatModelFamily::qwen2);
        DecoderCheckpointWriter::Options options;
        options.config.modelType = "qwen2";
        options.config.hiddenSize = 64;
        options.config.intermediateSize = 96;
        options.config.layers = 2;
        options.config.heads = 4;
        options.config.kvHeads = 2;
        options.config.headDim = 16;
        options.config.vocabSize = files.vocabularySize;
        options.config.tieWordEmbeddings = true;
        options.config.qkvBias = true;
        options.config.maxPositions = 4096;
        options.seed = 5;
        auto written = DecoderCheckpointWriter::write(temp.path(), options);
        ASSERT_TRUE(written) << written.error().message;
        model.load("Qwen/Qwen2.5-0.5B-Instruct", temp.path(), {"en"});
        model.drain();
        ASSERT_EQ(model.state().phase, LocalLanguageModel::State::Phase::Ready) << model.state().message;
    }

    testing::TempDir temp;
    LocalLanguageModel model{&keldrin::loadDecoderLanguageModel};
};

TEST_F(LocalLanguageModelRandomModelTest, AnswersPlainTextAndJsonOfASchema) {
    LanguageModelGenerationOptions options;
    options.maximumResponseTokens = 12;
    options.sampling = LanguageModelSamplingMode::randomTop(40, 3);
    options.temperature = 1.0;
    auto session = model.makeSession("You tidy up dictated text.");
    session->prewarm(std::nullopt);
    Answers plain;
    session->respond("the build is green", options, {}, plain.collector());
    auto text = plain.wait();
    ASSERT_TRUE(text) << text.error().message;

    // A schema whose documents stay short even from a random model (free text could run for pages).
    const std::string schema =
        R"({"type":"object","properties":{"kind":{"type":"string","enum":["decision","task"]},)"
        R"("done":{"type":"boolean"},"count":{"type":"integer"}},"required":["kind","done","count"]})";
    options.maximumResponseTokens = 400;
    Answers guided;
    model.makeSession("You sort notes.")
        ->respondGenerating("we agreed to cut travel", {"Note", "", schema}, options, {}, guided.collector());
    auto json = guided.wait();
    ASSERT_TRUE(json) << json.error().message;
    const auto document = nlohmann::json::parse(*json, nullptr, false);
    ASSERT_TRUE(document.is_object()) << *json;
    EXPECT_TRUE(document.at("kind") == "decision" || document.at("kind") == "task") << *json;
    EXPECT_TRUE(document.at("done").is_boolean()) << *json;
    EXPECT_TRUE(document.at("count").is_number_integer()) << *json;
}

TEST_F(LocalLanguageModelRandomModelTest, ATransformThroughItsCallerComesBackAndAStopEndsALongAnswer) {
    ManualScheduler scheduler;
    FakeLanguageRecognizer recognizer;
    std::vector<Result<SmartCleanupResponse, Error>> outcomes;
    {
        AppleFoundationModelsPostProcessor processor(model, recognizer, scheduler, "test.language-model");
        processor.applyTransform(
            "Make it shorter.", "We should meet on Monday.", {}, 30,
            [&](Result<SmartCleanupResponse, Error> r) { outcomes.push_back(std::move(r)); });
        do {
            processor.drain();
            model.drain();
        } while (scheduler.runPending() > 0);
    }
    ASSERT_EQ(outcomes.size(), 1u);
    // A random model's text may not pass the output checks; a model error would be a fault.
    if (!outcomes[0]) {
        EXPECT_EQ(outcomes[0].error().domain, std::string(SmartCleanupError::kDomain))
            << outcomes[0].error().message;
    }

    std::stop_source stop;
    Answers stopped;
    LanguageModelGenerationOptions endless;
    endless.maximumResponseTokens = 100000;
    model.makeSession("x")->respond("go on", endless, stop.get_token(), stopped.collector());
    stop.request_stop();
    auto answer = stopped.wait();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().isCancellation());
    model.drain();
}

// A random model writes to the bounds of the notes' structure, far past any time-out: the request is stopped
// when its time-out falls due, the notes report the time-out, and the model answers the next request.
TEST_F(LocalLanguageModelRandomModelTest, MeetingNotesRunUntilTheirTimeOutAndTheModelMovesOn) {
    testing::Gate gate;
    LocalLanguageModel held{[&](const std::filesystem::path& folder, std::stop_token stop)
                                -> Result<std::shared_ptr<ml::LanguageModelEngine>, Error> {
        auto engine = keldrin::loadDecoderLanguageModel(folder, stop);
        if (!engine) return fail(engine.error());
        return std::shared_ptr<ml::LanguageModelEngine>(std::make_shared<HeldEngine>(*engine, gate, 20));
    }};
    held.load("Qwen/Qwen2.5-0.5B-Instruct", temp.path(), {"en"});
    held.drain();
    ASSERT_EQ(held.state().phase, LocalLanguageModel::State::Phase::Ready) << held.state().message;

    ManualScheduler scheduler;
    std::vector<MeetingNotesGenerator::Outcome> outcomes;
    {
        MeetingNotesGenerator generator(held, scheduler, 30);
        MeetingSegment segment;
        segment.text = "We went over the budget. Travel is over plan, so we cut it. Dana sends the numbers.";
        generator.generate({segment}, [&](MeetingNotesGenerator::Outcome o) { outcomes.push_back(std::move(o)); });
        scheduler.runPending();
        ASSERT_TRUE(gate.waitForArrival()) << "the notes were never being written";
        scheduler.advance(31);
        gate.open();
        held.drain();
        scheduler.runPending();
    }
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_FALSE(outcomes[0]);
    EXPECT_EQ(outcomes[0].error(), MeetingNotesError::timedOut(30)) << outcomes[0].error().message;

    LanguageModelGenerationOptions options;
    options.maximumResponseTokens = 8;
    Answers next;
    held.makeSession("You tidy up dictated text.")->respond("ship it", options, {}, next.collector());
    auto answer = next.wait();
    EXPECT_TRUE(answer) << answer.error().message;
    held.drain();
}

} // namespace
} // namespace talvora
