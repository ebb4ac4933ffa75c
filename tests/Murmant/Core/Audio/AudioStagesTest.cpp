#include "Murmant/Core/Audio/AudioEncoder.h"
#include "Murmant/Core/Audio/FeatureExtractor.h"

#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/MLMultiArrayUtilities.h"

#include <gtest/gtest.h>

#include <map>

// The feature extractor and the audio encoder around fake models.

namespace talvora::murmant {
namespace {

// A model that returns one named output (the input doubled) and describes itself as given.
class FakeStageModel : public MLModel {
public:
    FakeStageModel(MLModelDescription description, std::string input, std::string output)
        : description_(std::move(description)), input_(std::move(input)), output_(std::move(output)) {}
    const MLModelDescription& modelDescription() const override { return description_; }
    Result<std::shared_ptr<MLFeatureProvider>, Error> prediction(const MLFeatureProvider& input,
                                                                 std::stop_token) override {
        ++predictions;
        auto source = input.featureValue(input_);
        if (!source) return fail(MLModelError::make(MLModelError::MissingInput, "missing " + input_));
        auto provider = std::make_shared<MLDictionaryFeatureProvider>();
        if (!output_.empty()) provider->set(output_, source);
        return std::shared_ptr<MLFeatureProvider>(provider);
    }
    int predictions = 0;

private:
    MLModelDescription description_;
    std::string input_;
    std::string output_;
};

std::shared_ptr<MLMultiArray> audio() {
    return keldrin::makeMultiArray({8}, MLMultiArrayDataType::Float32, 0.5f).value();
}

TEST(FeatureExtractorTest, ReportsItsModelsSizesAndRunsOnePrediction) {
    FeatureExtractor extractor;
    EXPECT_FALSE(extractor.windowSamples());
    EXPECT_EQ(extractor.logMelSpectrogram(audio()).error(), Error(WhisperError::modelsUnavailable()));
    EXPECT_EQ(extractor.logMelSpectrogram(nullptr).error(),
              Error(WhisperError::audioProcessingFailed("FeatureExtractor input must be MLMultiArray")));

    MLModelDescription description;
    description.inputs = {{"audio", MLMultiArrayDataType::Float32, {480000}}};
    description.outputs = {{"melspectrogram_features", MLMultiArrayDataType::Float16, {1, 80, 1, 3000}}};
    auto model = std::make_shared<FakeStageModel>(description, "audio", "melspectrogram_features");
    extractor.setModel(model);
    EXPECT_EQ(extractor.windowSamples(), 480000);
    EXPECT_EQ(extractor.melCount(), 80);
    auto input = audio();
    EXPECT_EQ(extractor.logMelSpectrogram(input).value(), input);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(extractor.logMelSpectrogram(input, stop.get_token()).error().isCancellation());
    EXPECT_EQ(model->predictions, 1);

    description.inputs[0].shape.clear();
    extractor.setModel(std::make_shared<FakeStageModel>(description, "audio", ""));
    EXPECT_FALSE(extractor.windowSamples());
    EXPECT_EQ(WhisperError::from(extractor.logMelSpectrogram(input).error())->errorCase(),
              WhisperError::Case::audioProcessingFailed);
}

TEST(AudioEncoderTest, ReportsItsModelsSizesAndRunsOnePrediction) {
    AudioEncoder encoder;
    EXPECT_FALSE(encoder.embedSize());
    EXPECT_EQ(encoder.encodeFeatures(nullptr).error(),
              Error(WhisperError::audioProcessingFailed("AudioEncoder input must be MLMultiArray")));
    EXPECT_EQ(encoder.encodeFeatures(audio()).error(), Error(WhisperError::modelsUnavailable()));

    MLModelDescription description;
    description.outputs = {{"encoder_output_embeds", MLMultiArrayDataType::Float16, {1, 384, 1, 1500}}};
    encoder.setModel(
        std::make_shared<FakeStageModel>(description, "melspectrogram_features", "encoder_output_embeds"));
    EXPECT_EQ(encoder.embedSize(), 384);
    EXPECT_EQ(encoder.sequenceLength(), 1500);
    auto features = audio();
    EXPECT_EQ(encoder.encodeFeatures(features).value(), features);

    description.outputs[0].shape = {1, 384};
    encoder.setModel(
        std::make_shared<FakeStageModel>(description, "melspectrogram_features", "encoder_output_embeds"));
    EXPECT_EQ(encoder.embedSize(), 384);
    EXPECT_FALSE(encoder.sequenceLength());
}

TEST(WhisperMLModelTest, PrewarmDropsTheModelAndAFailedLoadKeepsTheOldOne) {
    AudioEncoder encoder;
    MLModelDescription description;
    int loads = 0;
    MLComputeUnits seen = MLComputeUnits::All;
    encoder.setModelLoader(
        [&](const std::filesystem::path& path,
            const MLModelConfiguration& configuration) -> Result<std::shared_ptr<MLModel>, Error> {
            ++loads;
            seen = configuration.computeUnits;
            if (path == "missing") return fail(MLModelError::make(MLModelError::ModelNotFound, "not found"));
            return std::shared_ptr<MLModel>(std::make_shared<FakeStageModel>(description, "", ""));
        });
    ASSERT_TRUE(encoder.loadModel("AudioEncoder.mlmodelc", MLComputeUnits::CpuOnly).ok());
    EXPECT_EQ(seen, MLComputeUnits::CpuOnly);
    EXPECT_EQ(encoder.modelState(), keldrin::ModelState::loaded);
    auto held = encoder.model();
    EXPECT_FALSE(encoder.loadModel("missing", MLComputeUnits::CpuOnly).ok());
    EXPECT_EQ(encoder.model(), held);
    ASSERT_TRUE(encoder.loadModel("AudioEncoder.mlmodelc", MLComputeUnits::CpuAndGPU, true).ok());
    EXPECT_EQ(encoder.modelState(), keldrin::ModelState::unloaded);
    EXPECT_EQ(loads, 3);
}

} // namespace
} // namespace talvora::murmant
