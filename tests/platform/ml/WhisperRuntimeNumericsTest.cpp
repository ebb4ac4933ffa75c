// Numerical checks of the three models against the NumPy reference in reference/whisper_reference.py,
// on tiny random models (two shapes: one with alignment heads and 64-wide heads, one without them and
// with 20-wide heads, so every vector loop also runs its scalar tail).
//
// Tolerances. The runtime returns half-precision outputs (relative rounding 2^-11, so half a step is
// 4.9e-4 at 1 and 7.8e-3 at 16), keeps the key-value cache and the cross-attention keys and values in
// half precision and computes in single precision; the reference computes in double precision from the
// same half-precision weights. Each stage is fed the runtime's own output of the stage before, so
// errors do not compound across stages, and the measured differences are about one output rounding
// (TALVORA_ML_PRINT_ERRORS=1 prints them). The bounds |diff| <= atol + rtol |ref| leave about four times
// that margin:
//   mel           atol 1e-3             (values within about [-1.5, 1.5])
//   encoder       atol 2e-3, rtol 1e-3  (layer-normed output of order 1 to 4)
//   decoder       atol 5e-3, rtol 2e-3  for logits (up to about 20) and the key and value updates
//   alignment     atol 2e-4, rtol 1e-2  (attention weights summing to 1)
// A wrong head split, mask, position, scale or layer order moves values by 0.1 or more.
#include "platform/ml/Half.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/NumericsSupport.h"
#include "platform/ml/WhisperModelWriter.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace talvora {
namespace {

using testing::floatsOf;
using testing::numpyAvailable;
using testing::readFloats;
using testing::TempDir;

struct TinyVariant {
    const char* label;
    WhisperDimensions dims;
    int cacheLength;
    std::vector<std::pair<int, int>> alignmentHeads;
};

const TinyVariant kTinyVariants[] = {
    {"heads64_alignment", {80, 50, 128, 2, 2, 101, 32, 128, 2, 2}, 16, {{1, 0}, {0, 1}, {1, 1}}},
    {"heads20_plain", {128, 40, 40, 2, 1, 75, 24, 40, 2, 3}, 12, {}},
};

std::string referenceScript() {
    return std::string(TALVORA_SOURCE_DIR) + "/tests/platform/ml/reference/whisper_reference.py";
}

void writeFloats(const std::filesystem::path& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// Largest excess of |a - b| over atol + rtol |b| (<= 0 when everything is within tolerance).
double worstExcess(const std::vector<float>& actual, const std::vector<float>& expected, double atol,
                   double rtol, size_t offset = 0, size_t count = SIZE_MAX) {
    count = std::min(count, expected.size() - offset);
    if (std::getenv("TALVORA_ML_PRINT_ERRORS") != nullptr) {
        double largest = 0, scale = 0;
        for (size_t i = 0; i < count; ++i) {
            largest = std::max(largest, std::fabs(static_cast<double>(actual[i]) - expected[offset + i]));
            scale = std::max(scale, std::fabs(static_cast<double>(expected[offset + i])));
        }
        std::printf("  largest |difference| %.3g (largest |reference| %.3g)\n", largest, scale);
    }
    double worst = -1;
    for (size_t i = 0; i < count; ++i) {
        const double a = actual[i], b = expected[offset + i];
        const double excess = std::fabs(a - b) - (atol + rtol * std::fabs(b));
        if (!(excess <= worst)) worst = std::isnan(excess) ? 1e9 : excess;
    }
    return worst;
}

std::shared_ptr<MLMultiArray> makeArray(std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
    auto array = MLMultiArray::make(std::move(shape), type);
    EXPECT_TRUE(array.ok());
    return *array;
}

std::shared_ptr<MLFeatureProvider> predict(MLModel& model, std::map<std::string, MLFeatureValue> inputs) {
    MLDictionaryFeatureProvider provider(std::move(inputs));
    auto result = model.prediction(provider);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : nullptr;
}

std::vector<float> testAudio(int samples) {
    std::vector<float> audio(static_cast<size_t>(samples));
    std::uint32_t state = 12345;
    for (int i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.05f;
        audio[i] =
            0.3f * std::sin(2.0f * 3.14159265f * 440.0f * i / 16000.0f) +
            0.2f * std::sin(2.0f * 3.14159265f * 1870.0f * i / 16000.0f) * (i > samples / 2 ? 1.0f : 0.2f) +
            noise;
    }
    return audio;
}

class WhisperRuntimeNumericsTest : public ::testing::TestWithParam<TinyVariant> {
protected:
    void SetUp() override {
        if (!numpyAvailable())
            GTEST_SKIP()
                << "/usr/bin/python3 with numpy is not available: the reference comparisons are skipped.";
        const TinyVariant& v = GetParam();
        WhisperModelWriter::RandomOptions options;
        options.dimensions = v.dims;
        options.cacheLength = v.cacheLength;
        options.alignmentHeads = v.alignmentHeads;
        options.seed = 7;
        ASSERT_TRUE(WhisperModelWriter::writeRandomVariant(dir_.path() / "variant", options).ok());
        for (auto [name, target] :
             {std::pair{"MelSpectrogram", &mel_}, {"AudioEncoder", &encoder_}, {"TextDecoder", &decoder_}}) {
            auto model = MLModel::load(dir_.path() / "variant" / (std::string(name) + ".mlmodelc"),
                                       {MLComputeUnits::CpuOnly, 3});
            ASSERT_TRUE(model.ok()) << model.error().message;
            *target = *model;
        }
    }

    std::string runReference(const std::string& arguments) {
        const std::string command = "/usr/bin/python3 " + referenceScript() + " --variant " +
                                    (dir_.path() / "variant").string() + " --out " + dir_.path().string() +
                                    " " + arguments;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return dir_.path().string();
    }

    TempDir dir_;
    std::shared_ptr<MLModel> mel_, encoder_, decoder_;
};

TEST_P(WhisperRuntimeNumericsTest, StagesMatchTheReference) {
    const WhisperDimensions& d = GetParam().dims;
    const int samples = 320 * d.nAudioCtx, frames = 2 * d.nAudioCtx;
    const std::vector<float> audio = testAudio(samples);
    auto audioArray = makeArray({samples}, MLMultiArrayDataType::Float32);
    std::copy(audio.begin(), audio.end(), audioArray->mutablePointer<float>());

    auto melOut = predict(*mel_, {{"audio", audioArray}});
    ASSERT_TRUE(melOut);
    auto melArray = melOut->featureValue("melspectrogram_features");
    ASSERT_TRUE(melArray);
    EXPECT_EQ(melArray->shape(), (std::vector<std::int64_t>{1, d.nMels, 1, frames}));
    auto encOut = predict(*encoder_, {{"melspectrogram_features", melArray}});
    ASSERT_TRUE(encOut);
    auto encArray = encOut->featureValue("encoder_output_embeds");
    ASSERT_TRUE(encArray);

    // Decode a few steps with the cache, as the caller does.
    const std::vector<int> tokens{3, 17, 42, 8, 99 % d.nVocab, 1, 60 % d.nVocab};
    const int S = GetParam().cacheLength, E = d.nTextLayer * d.nTextState;
    auto keyCache = makeArray({1, E, 1, S}, MLMultiArrayDataType::Float16);
    auto valueCache = makeArray({1, E, 1, S}, MLMultiArrayDataType::Float16);
    auto updateMask = makeArray({1, S}, MLMultiArrayDataType::Int32);
    auto paddingMask = makeArray({1, S}, MLMultiArrayDataType::Float16);
    paddingMask->fill(-10000);
    std::vector<float> logits, keys, values, alignment;
    for (size_t step = 0; step < tokens.size(); ++step) {
        const int p = static_cast<int>(step);
        auto ids = makeArray({1}, MLMultiArrayDataType::Int32);
        auto position = makeArray({1}, MLMultiArrayDataType::Int32);
        ids->setValue(0, tokens[step]);
        position->setValue(0, p);
        updateMask->fill(0);
        updateMask->setValue(p, 1);
        paddingMask->setValue(p, 0);
        auto out = predict(*decoder_, {{"input_ids", ids},
                                       {"cache_length", position},
                                       {"key_cache", keyCache},
                                       {"value_cache", valueCache},
                                       {"kv_cache_update_mask", updateMask},
                                       {"encoder_output_embeds", encArray},
                                       {"decoder_key_padding_mask", paddingMask}});
        ASSERT_TRUE(out);
        auto stepLogits = floatsOf(*out->featureValue("logits"));
        logits.insert(logits.end(), stepLogits.begin(), stepLogits.end());
        const auto keyUpdate = out->featureValue("key_cache_updates");
        const auto valueUpdate = out->featureValue("value_cache_updates");
        ASSERT_EQ(keyUpdate->shape(), (std::vector<std::int64_t>{1, E, 1, 1}));
        auto k = floatsOf(*keyUpdate), v = floatsOf(*valueUpdate);
        keys.insert(keys.end(), k.begin(), k.end());
        values.insert(values.end(), v.begin(), v.end());
        for (int e = 0; e < E; ++e) {
            keyCache->mutablePointer<std::uint16_t>()[static_cast<size_t>(e) * S + p] =
                keyUpdate->pointer<std::uint16_t>()[e];
            valueCache->mutablePointer<std::uint16_t>()[static_cast<size_t>(e) * S + p] =
                valueUpdate->pointer<std::uint16_t>()[e];
        }
        auto weights = out->featureValue("alignment_heads_weights");
        EXPECT_EQ(weights != nullptr, !GetParam().alignmentHeads.empty());
        if (weights) {
            auto w = floatsOf(*weights);
            alignment.insert(alignment.end(), w.begin(), w.end());
        }
    }

    const auto melValues = floatsOf(*melArray);
    const auto encValues = floatsOf(*encArray);
    writeFloats(dir_.path() / "audio.in", audio);
    writeFloats(dir_.path() / "mel.in", melValues);
    writeFloats(dir_.path() / "encoder.in", encValues);
    std::string tokenList;
    for (int t : tokens) {
        if (!tokenList.empty()) tokenList += ',';
        tokenList += std::to_string(t);
    }
    runReference("--audio " + (dir_.path() / "audio.in").string() + " --mel " +
                 (dir_.path() / "mel.in").string() + " --encoder " + (dir_.path() / "encoder.in").string() +
                 " --tokens " + tokenList);

    const auto refMel = readFloats(dir_.path() / "mel.f32");
    ASSERT_EQ(refMel.size(), melValues.size());
    EXPECT_LE(worstExcess(melValues, refMel, 1e-3, 0.0), 0.0);
    const auto refEnc = readFloats(dir_.path() / "encoder.f32");
    ASSERT_EQ(refEnc.size(), encValues.size());
    EXPECT_LE(worstExcess(encValues, refEnc, 2e-3, 1e-3), 0.0);
    const auto refLogits = readFloats(dir_.path() / "logits.f32");
    ASSERT_EQ(refLogits.size(), logits.size());
    for (size_t step = 0; step < tokens.size(); ++step) {
        const size_t n = static_cast<size_t>(d.nVocab);
        std::vector<float> ours(logits.begin() + static_cast<std::ptrdiff_t>(step * n),
                                logits.begin() + static_cast<std::ptrdiff_t>((step + 1) * n));
        EXPECT_LE(worstExcess(ours, refLogits, 5e-3, 2e-3, step * n, n), 0.0) << "logits of step " << step;
    }
    EXPECT_LE(worstExcess(keys, readFloats(dir_.path() / "keys.f32"), 5e-3, 2e-3), 0.0);
    EXPECT_LE(worstExcess(values, readFloats(dir_.path() / "values.f32"), 5e-3, 2e-3), 0.0);
    if (!GetParam().alignmentHeads.empty()) {
        const auto refAlignment = readFloats(dir_.path() / "alignment.f32");
        ASSERT_EQ(refAlignment.size(), alignment.size());
        EXPECT_LE(worstExcess(alignment, refAlignment, 2e-4, 1e-2), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(TinyModels, WhisperRuntimeNumericsTest, ::testing::ValuesIn(kTinyVariants),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace talvora

namespace talvora {
namespace {

// The command-line tools write folders the runtime loads and runs: a random variant, and a converted
// checkpoint (with its tokenizer copied beside the models).
TEST(WhisperModelToolsTest, GeneratedAndConvertedVariantsLoadAndRun) {
    if (!numpyAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not available: the tool checks are skipped.";
    TempDir dir;
    const std::string tools = std::string(TALVORA_SOURCE_DIR) + "/tools/";
    const std::string random = (dir.path() / "random").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 " + tools +
                           "make_random_whisper_model.py --dims 80,10,32,2,2,40,16,32,2,2 "
                           "--cache-length 8 --alignment-heads 1:0 --seed 3 --out " +
                           random + " >/dev/null")
                              .c_str()),
              0);
    const std::string checkpoint = (dir.path() / "model.safetensors").string();
    const std::string script = "import sys; sys.path.insert(0, '" + tools +
                               "'); import whisper_mlmodel as wm; "
                               "d = dict(zip(wm.DIMENSION_KEYS, [80,10,128,2,1,40,16,128,2,1])); "
                               "wm.write_safetensors('" +
                               checkpoint + "', wm.random_parameters(d, 5), half=False)";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()), 0);
    talvora::testing::writeFile(dir.path() / "tokenizer.json", "{\"model\": {}}");
    const std::string converted = (dir.path() / "converted").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 " + tools + "convert_whisper_checkpoint.py --checkpoint " +
                           checkpoint + " --tokenizer " + (dir.path() / "tokenizer.json").string() +
                           " --out " + converted + " >/dev/null")
                              .c_str()),
              0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "converted" / "tokenizer.json"));

    for (const std::string& folder : {random, converted}) {
        SCOPED_TRACE(folder);
        auto mel = MLModel::load(folder + "/MelSpectrogram.mlmodelc");
        auto encoder = MLModel::load(folder + "/AudioEncoder.mlmodelc");
        auto decoder = MLModel::load(folder + "/TextDecoder.mlmodelc");
        ASSERT_TRUE(mel.ok() && encoder.ok() && decoder.ok());
        auto audio = makeArray({3200}, MLMultiArrayDataType::Float32);
        auto features = predict(**mel, {{"audio", audio}})->featureValue("melspectrogram_features");
        auto embeds = predict(**encoder, {{"melspectrogram_features", features}})
                          ->featureValue("encoder_output_embeds");
        const auto& inputs = (*decoder)->modelDescription().inputs;
        std::map<std::string, MLFeatureValue> step;
        for (const auto& input : inputs) step[input.name] = makeArray(input.shape, input.dataType);
        step["encoder_output_embeds"] = embeds;
        auto out = predict(**decoder, step);
        ASSERT_TRUE(out);
        const double logit = out->featureValue("logits")->value(0);
        EXPECT_TRUE(std::isfinite(logit));
        EXPECT_EQ(out->featureValue("alignment_heads_weights") != nullptr, folder == random);
    }
}

} // namespace
} // namespace talvora
