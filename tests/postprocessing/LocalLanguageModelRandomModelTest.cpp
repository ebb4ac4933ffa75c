// The local language model on a real (tiny, random) checkpoint in the standard layout: the decoder
// runtime, the model's tokenizer and chat template, and guided generation, joined as the application
// loads them. The answers are nonsense; what is tested is that they come back through every path: a
// plain answer, a JSON answer of a schema the features use, a transform through its real caller, and a
// stop halfway.
#include "KeldrinCore/DecoderLanguageModelEngine.h"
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

} // namespace
} // namespace talvora
