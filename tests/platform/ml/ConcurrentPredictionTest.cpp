// Predictions of several models (or of one model) from several threads at once give exactly the
// results each gives alone: nothing is shared between them but the pool and the weights.
#include "platform/ml/MLModel.h"
#include "platform/ml/WhisperModelWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace talvora {
namespace {

using testing::TempDir;

struct Models {
    std::shared_ptr<MLModel> mel, encoder, decoder;
};

// Everything one window produces, as raw bytes: the encoder output and the logits of a few decoder steps.
using Outputs = std::vector<std::vector<unsigned char>>;

std::vector<unsigned char> bytesOf(const MLMultiArray& array) {
    std::vector<float> values(static_cast<size_t>(array.count()));
    array.copyToFloats(values.data());
    std::vector<unsigned char> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

Models load(const std::filesystem::path& folder, int threads) {
    Models models;
    const MLModelConfiguration configuration{MLComputeUnits::CpuOnly, threads};
    for (auto [name, target] : {std::pair{"MelSpectrogram", &models.mel},
                                {"AudioEncoder", &models.encoder},
                                {"TextDecoder", &models.decoder}}) {
        auto model = MLModel::load(folder / (std::string(name) + ".mlmodelc"), configuration);
        EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message);
        if (model.ok()) *target = *model;
    }
    return models;
}

std::shared_ptr<MLMultiArray> array(std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
    return *MLMultiArray::make(std::move(shape), type);
}

// Mel, encoder and three decoder steps on a fixed signal; empty on any error.
Outputs runWindow(const Models& models, int samples, float frequency) {
    auto audio = array({samples}, MLMultiArrayDataType::Float32);
    for (int i = 0; i < samples; ++i)
        audio->mutablePointer<float>()[i] = 0.4f * std::sin(frequency * static_cast<float>(i));
    auto mel = models.mel->prediction(MLDictionaryFeatureProvider({{"audio", audio}}));
    if (!mel.ok()) return {};
    auto encoded = models.encoder->prediction(MLDictionaryFeatureProvider(
        {{"melspectrogram_features", (*mel)->featureValue("melspectrogram_features")}}));
    if (!encoded.ok()) return {};
    auto embeds = (*encoded)->featureValue("encoder_output_embeds");
    Outputs outputs{bytesOf(*embeds)};
    std::map<std::string, MLFeatureValue> step;
    for (const auto& input : models.decoder->modelDescription().inputs)
        step[input.name] = array(input.shape, input.dataType);
    step["encoder_output_embeds"] = embeds;
    for (int position = 0; position < 3; ++position) {
        step["input_ids"]->setValue(0, 5 + 11 * position);
        step["cache_length"]->setValue(0, position);
        auto out = models.decoder->prediction(MLDictionaryFeatureProvider(step));
        if (!out.ok()) return {};
        outputs.push_back(bytesOf(*(*out)->featureValue("logits")));
    }
    return outputs;
}

struct Pairing {
    const char* label;
    bool sameModels;   // both threads use one set of models
    int secondThreads; // the second set's thread count (a pool of its own when it differs)
};

class ConcurrentPredictionTest : public ::testing::TestWithParam<Pairing> {};

TEST_P(ConcurrentPredictionTest, SideBySideEqualsAlone) {
    TempDir dir;
    WhisperModelWriter::RandomOptions first, second;
    first.dimensions = {80, 60, 64, 2, 2, 90, 16, 64, 2, 2};
    first.cacheLength = 8;
    first.seed = 11;
    second.dimensions = {80, 50, 96, 3, 2, 70, 16, 96, 3, 2};
    second.cacheLength = 8;
    second.seed = 12;
    ASSERT_TRUE(WhisperModelWriter::writeRandomVariant(dir / "first", first).ok());
    ASSERT_TRUE(WhisperModelWriter::writeRandomVariant(dir / "second", second).ok());
    const Models a = load(dir / "first", 3);
    const Models b = GetParam().sameModels ? a : load(dir / "second", GetParam().secondThreads);
    const int samplesA = 320 * first.dimensions.nAudioCtx;
    const int samplesB = 320 * (GetParam().sameModels ? first : second).dimensions.nAudioCtx;

    const Outputs aloneA = runWindow(a, samplesA, 0.05f);
    const Outputs aloneB = runWindow(b, samplesB, 0.13f);
    ASSERT_FALSE(aloneA.empty());
    ASSERT_FALSE(aloneB.empty());
    ASSERT_NE(aloneA, aloneB);

    int mismatchesA = 0, mismatchesB = 0;
    std::thread other([&] {
        for (int round = 0; round < 15; ++round) mismatchesB += runWindow(b, samplesB, 0.13f) != aloneB;
    });
    for (int round = 0; round < 15; ++round) mismatchesA += runWindow(a, samplesA, 0.05f) != aloneA;
    other.join();
    EXPECT_EQ(mismatchesA, 0);
    EXPECT_EQ(mismatchesB, 0);
}

INSTANTIATE_TEST_SUITE_P(Pairings, ConcurrentPredictionTest,
                         ::testing::Values(Pairing{"OneModelTwoThreads", true, 3},
                                           Pairing{"TwoModelsOnePool", false, 3},
                                           Pairing{"TwoModelsTwoPools", false, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace talvora
