// Loading refuses every malformed or lying model file with a clear MLModel error (and never crashes),
// and prediction refuses inputs that do not match the description.
#include "platform/ml/MLModel.h"
#include "platform/ml/SafeTensorsFile.h"
#include "platform/ml/WhisperModelWriter.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace talvora {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;
namespace fs = std::filesystem;

const WhisperDimensions kDims{80, 10, 32, 2, 2, 50, 16, 32, 2, 2};

std::string readAll(const fs::path& path) { return talvora::testing::readFile(path); }
void writeAll(const fs::path& path, const std::string& text) { talvora::testing::writeFile(path, text); }

void editJson(const fs::path& model, const std::function<void(nlohmann::json&)>& edit) {
    auto json = nlohmann::json::parse(readAll(model / "model.json"));
    edit(json);
    writeAll(model / "model.json", json.dump());
}

// Rewrites the header of a safetensors file, keeping its data.
void editHeader(const fs::path& file, const std::function<void(nlohmann::json&)>& edit) {
    const std::string bytes = readAll(file);
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    auto header = nlohmann::json::parse(bytes.substr(8, n));
    edit(header);
    const std::string text = header.dump();
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xff);
    writeAll(file, out + text + bytes.substr(8 + n));
}

struct BadModelCase {
    const char* label;
    const char* model; // which .mlmodelc is damaged
    std::function<void(const fs::path&)> damage;
    int code;
    const char* fragment;
};

const BadModelCase kBadModels[] = {
    {"no description", "TextDecoder", [](const fs::path& m) { fs::remove(m / "model.json"); },
     MLModelError::ModelNotFound, "no model.json"},
    {"not json", "TextDecoder", [](const fs::path& m) { writeAll(m / "model.json", "{\"kind\": "); },
     MLModelError::InvalidModel, "not a JSON object"},
    {"deeply nested", "TextDecoder",
     [](const fs::path& m) { writeAll(m / "model.json", std::string(5000, '[') + std::string(5000, ']')); },
     MLModelError::InvalidModel, "nested too deeply"},
    {"other format version", "AudioEncoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["formatVersion"] = 2; }); },
     MLModelError::InvalidModel, "formatVersion"},
    {"unknown kind", "AudioEncoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["kind"] = "Vocoder"; }); },
     MLModelError::InvalidModel, "unknown"},
    {"absurd vocabulary", "TextDecoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["dimensions"]["n_vocab"] = 2147483647; }); },
     MLModelError::InvalidModel, "n_vocab"},
    {"negative dimension", "AudioEncoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["dimensions"]["n_audio_layer"] = -1; }); },
     MLModelError::InvalidModel, "n_audio_layer"},
    {"missing dimension", "MelSpectrogram",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["dimensions"].erase("n_mels"); }); },
     MLModelError::InvalidModel, "n_mels"},
    {"heads do not divide state", "AudioEncoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["dimensions"]["n_audio_head"] = 3; }); },
     MLModelError::InvalidModel, "multiple of its head count"},
    {"output shape lies", "TextDecoder",
     [](const fs::path& m) { editJson(m, [](auto& j) {
                                 j["outputs"][0]["shape"] = {1, 1, 999};
                             }); },
     MLModelError::InvalidModel, "logits"},
    {"input type lies", "TextDecoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["inputs"][2]["dataType"] = "Float32"; }); },
     MLModelError::InvalidModel, "key_cache"},
    {"extra output", "AudioEncoder",
     [](const fs::path& m) {
         editJson(m, [](auto& j) {
             j["outputs"].push_back({{"name", "extra"}, {"dataType", "Float16"}, {"shape", {1}}});
         });
     },
     MLModelError::InvalidModel, "extra"},
    {"mel window does not match the encoder", "MelSpectrogram",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["inputs"][0]["shape"] = {480000}; }); },
     MLModelError::InvalidModel, "audio"},
    {"cache longer than the context", "TextDecoder",
     [](const fs::path& m) {
         editJson(m, [](auto& j) {
             for (auto& f : j["inputs"]) {
                 if (f["name"] == "key_cache") f["shape"][3] = 17;
             }
         });
     },
     MLModelError::InvalidModel, "exceeds n_text_ctx"},
    {"alignment head outside the decoder", "TextDecoder",
     [](const fs::path& m) { editJson(m, [](auto& j) {
                                 j["alignment_heads"] = {{5, 0}};
                             }); },
     MLModelError::InvalidModel, "alignment head"},
    {"weights outside the folder", "AudioEncoder",
     [](const fs::path& m) { editJson(m, [](auto& j) { j["weights"] = "../weights.safetensors"; }); },
     MLModelError::InvalidModel, "file name inside"},
    {"more layers than the file holds", "TextDecoder",
     [](const fs::path& m) {
         editJson(m, [](auto& j) {
             j["dimensions"]["n_text_layer"] = 3;
             for (auto& f : j["inputs"]) {
                 if (f["name"] == "key_cache" || f["name"] == "value_cache") f["shape"][1] = 96;
             }
             for (auto& f : j["outputs"]) {
                 if (f["name"] != "logits" && f["name"] != "alignment_heads_weights") f["shape"][1] = 96;
             }
         });
     },
     MLModelError::InvalidModel, "lacks the tensor decoder.blocks.2"},
    {"truncated weights", "AudioEncoder",
     [](const fs::path& m) {
         fs::resize_file(m / "weights.safetensors", fs::file_size(m / "weights.safetensors") / 2);
     },
     MLModelError::InvalidModel, "outside the data region"},
    {"shorter than the header length", "AudioEncoder",
     [](const fs::path& m) { writeAll(m / "weights.safetensors", "abc"); }, MLModelError::InvalidModel,
     "8-byte header"},
    {"header length beyond the file", "AudioEncoder",
     [](const fs::path& m) {
         std::string bytes = readAll(m / "weights.safetensors");
         bytes[6] = '\x7f';
         writeAll(m / "weights.safetensors", bytes);
     },
     MLModelError::InvalidModel, "header length"},
    {"header not json", "TextDecoder",
     [](const fs::path& m) {
         std::string bytes = readAll(m / "weights.safetensors");
         bytes[8] = '#';
         writeAll(m / "weights.safetensors", bytes);
     },
     MLModelError::InvalidModel, "not a JSON object"},
    {"integer weights", "AudioEncoder",
     [](const fs::path& m) {
         editHeader(m / "weights.safetensors", [](auto& h) { h["encoder.conv1.bias"]["dtype"] = "I16"; });
     },
     MLModelError::InvalidModel, "must be F16 or F32"},
    {"unknown dtype", "AudioEncoder",
     [](const fs::path& m) {
         editHeader(m / "weights.safetensors", [](auto& h) { h["encoder.conv1.bias"]["dtype"] = "Q4"; });
     },
     MLModelError::InvalidModel, "unknown dtype"},
    {"byte size does not match the shape", "TextDecoder",
     [](const fs::path& m) {
         editHeader(m / "weights.safetensors", [](auto& h) { h["decoder.ln.bias"]["shape"] = {33}; });
     },
     MLModelError::InvalidModel, "does not match its dtype and shape"},
    {"tensor shape differs from the dimensions", "TextDecoder",
     [](const fs::path& m) {
         editHeader(m / "weights.safetensors", [](auto& h) { h["decoder.ln.bias"]["shape"] = {2, 16}; });
     },
     MLModelError::InvalidModel, "decoder.ln.bias"},
    {"offsets beyond the data", "TextDecoder",
     [](const fs::path& m) {
         editHeader(m / "weights.safetensors", [](auto& h) {
             h["decoder.ln.bias"]["data_offsets"] = {1ull << 40, (1ull << 40) + 64};
         });
     },
     MLModelError::InvalidModel, "outside the data region"},
    {"overlapping tensors", "TextDecoder",
     [](const fs::path& m) {
         editHeader(m / "weights.safetensors", [](auto& h) {
             h["decoder.ln.bias"]["data_offsets"] = h["decoder.ln.weight"]["data_offsets"];
         });
     },
     MLModelError::InvalidModel, "share bytes"},
};

class ModelValidationTest : public ::testing::TestWithParam<BadModelCase> {};

fs::path writeTinyVariant(const fs::path& folder, bool alignment = true) {
    WhisperModelWriter::RandomOptions options;
    options.dimensions = kDims;
    options.cacheLength = 8;
    if (alignment) options.alignmentHeads = {{1, 1}};
    EXPECT_TRUE(WhisperModelWriter::writeRandomVariant(folder, options).ok());
    return folder;
}

TEST_P(ModelValidationTest, LoadFailsWithAClearError) {
    TempDir dir;
    const fs::path variant = writeTinyVariant(dir.path() / "variant");
    const fs::path model = variant / (std::string(GetParam().model) + ".mlmodelc");
    ASSERT_TRUE(MLModel::load(model).ok()); // intact, it loads
    GetParam().damage(model);
    auto loaded = MLModel::load(model);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().domain, MLModelError::kDomain);
    EXPECT_EQ(loaded.error().code, GetParam().code);
    EXPECT_THAT(loaded.error().message, HasSubstr(GetParam().fragment));
}

INSTANTIATE_TEST_SUITE_P(BadModels, ModelValidationTest, ::testing::ValuesIn(kBadModels),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(ModelLoadingTest, MissingFolderIsModelNotFound) {
    auto loaded = MLModel::load("/nonexistent/TextDecoder.mlmodelc");
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().is(MLModelError::kDomain, MLModelError::ModelNotFound));
}

TEST(ModelLoadingTest, DescriptionListsTheFeaturesAndAlignmentOutputOnlyWithHeads) {
    TempDir dir;
    for (bool alignment : {true, false}) {
        const fs::path variant = writeTinyVariant(dir.path() / (alignment ? "a" : "b"), alignment);
        auto decoder = MLModel::load(variant / "TextDecoder.mlmodelc");
        ASSERT_TRUE(decoder.ok());
        const auto& description = (*decoder)->modelDescription();
        EXPECT_EQ(description.inputs.size(), 7u);
        ASSERT_NE(description.input("key_cache"), nullptr);
        EXPECT_EQ(description.input("key_cache")->shape, (std::vector<std::int64_t>{1, 64, 1, 8}));
        EXPECT_EQ(description.output("logits")->shape, (std::vector<std::int64_t>{1, 1, 50}));
        EXPECT_EQ(description.output("alignment_heads_weights") != nullptr, alignment);
    }
    auto mel = MLModel::load(writeTinyVariant(dir.path() / "c") / "MelSpectrogram.mlmodelc");
    ASSERT_TRUE(mel.ok());
    EXPECT_EQ((*mel)->modelDescription().input("audio")->shape, (std::vector<std::int64_t>{3200}));
    EXPECT_EQ((*mel)->modelDescription().output("melspectrogram_features")->shape,
              (std::vector<std::int64_t>{1, 80, 1, 20}));
}

// Decoder inputs of one valid step; the cases below spoil one of them.
std::map<std::string, MLFeatureValue> decoderInputs() {
    auto make = [](std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
        return *MLMultiArray::make(std::move(shape), type);
    };
    std::map<std::string, MLFeatureValue> inputs{
        {"input_ids", make({1}, MLMultiArrayDataType::Int32)},
        {"cache_length", make({1}, MLMultiArrayDataType::Int32)},
        {"key_cache", make({1, 64, 1, 8}, MLMultiArrayDataType::Float16)},
        {"value_cache", make({1, 64, 1, 8}, MLMultiArrayDataType::Float16)},
        {"kv_cache_update_mask", make({1, 8}, MLMultiArrayDataType::Int32)},
        {"encoder_output_embeds", make({1, 32, 1, 10}, MLMultiArrayDataType::Float16)},
        {"decoder_key_padding_mask", make({1, 8}, MLMultiArrayDataType::Float16)}};
    inputs["decoder_key_padding_mask"]->fill(-10000);
    inputs["decoder_key_padding_mask"]->setValue(0, 0);
    inputs["kv_cache_update_mask"]->setValue(0, 1);
    return inputs;
}

TEST(ModelInputTest, PredictionRefusesInputsThatDoNotMatch) {
    TempDir dir;
    auto decoder = *MLModel::load(writeTinyVariant(dir.path() / "v") / "TextDecoder.mlmodelc");
    struct Case {
        const char* label;
        std::function<void(std::map<std::string, MLFeatureValue>&)> spoil;
        int code;
        const char* fragment;
    };
    const Case cases[] = {
        {"missing", [](auto& in) { in.erase("key_cache"); }, MLModelError::MissingInput, "key_cache"},
        {"wrong shape",
         [](auto& in) {
             in["key_cache"] = *MLMultiArray::make({1, 64, 1, 9}, MLMultiArrayDataType::Float16);
         },
         MLModelError::InvalidInput, "shape"},
        {"wrong type",
         [](auto& in) {
             in["value_cache"] = *MLMultiArray::make({1, 64, 1, 8}, MLMultiArrayDataType::Float32);
         },
         MLModelError::InvalidInput, "element type"},
        {"token outside the vocabulary", [](auto& in) { in["input_ids"]->setValue(0, 50); },
         MLModelError::InvalidInput, "vocabulary"},
        {"position past the cache", [](auto& in) { in["cache_length"]->setValue(0, 8); },
         MLModelError::InvalidInput, "cache length"},
        {"negative position", [](auto& in) { in["cache_length"]->setValue(0, -1); },
         MLModelError::InvalidInput, "cache length"},
    };
    {
        MLDictionaryFeatureProvider valid(decoderInputs());
        ASSERT_TRUE(decoder->prediction(valid).ok());
    }
    for (const auto& c : cases) {
        auto inputs = decoderInputs();
        c.spoil(inputs);
        MLDictionaryFeatureProvider provider(inputs);
        auto result = decoder->prediction(provider);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error().code, c.code) << c.label;
        EXPECT_THAT(result.error().message, HasSubstr(c.fragment)) << c.label;
    }
    std::stop_source stop;
    stop.request_stop();
    MLDictionaryFeatureProvider provider(decoderInputs());
    auto cancelled = decoder->prediction(provider, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancellation());
}

TEST(ModelInputTest, CrossAttentionCacheFollowsTheEncoderOutputsVersion) {
    TempDir dir;
    auto decoder = *MLModel::load(writeTinyVariant(dir.path() / "v") / "TextDecoder.mlmodelc",
                                  {MLComputeUnits::CpuOnly, 2});
    auto inputs = decoderInputs();
    auto logitsOf = [&] {
        MLDictionaryFeatureProvider provider(inputs);
        auto out = *decoder->prediction(provider);
        std::vector<float> values(50);
        out->featureValue("logits")->copyToFloats(values.data());
        return values;
    };
    const auto before = logitsOf();
    EXPECT_EQ(logitsOf(), before); // cached keys give the same result
    auto& encoder = inputs["encoder_output_embeds"];
    for (std::int64_t i = 0; i < encoder->count(); ++i)
        encoder->setValue(i, std::sin(0.37 * static_cast<double>(i)));
    const auto after = logitsOf();
    EXPECT_NE(after, before); // a changed encoder output is noticed, not served from the cache

    // Concurrent predictions give the same answer as one at a time.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = logitsOf(); });
    for (auto& thread : threads) thread.join();
    for (const auto& r : results) EXPECT_EQ(r, after);
}

TEST(ModelInputTest, ConcurrentEncodingsMatchOneAtATime) {
    TempDir dir;
    auto encoder = *MLModel::load(writeTinyVariant(dir.path() / "v") / "AudioEncoder.mlmodelc",
                                  {MLComputeUnits::CpuOnly, 3});
    auto mel = *MLMultiArray::make({1, 80, 1, 20}, MLMultiArrayDataType::Float16);
    for (std::int64_t i = 0; i < mel->count(); ++i) mel->setValue(i, std::cos(0.11 * static_cast<double>(i)));
    auto encode = [&] {
        MLDictionaryFeatureProvider in({{"melspectrogram_features", mel}});
        auto out = *encoder->prediction(in);
        std::vector<float> values(32 * 10);
        out->featureValue("encoder_output_embeds")->copyToFloats(values.data());
        return values;
    };
    const auto alone = encode();
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = encode(); });
    for (auto& thread : threads) thread.join();
    for (const auto& r : results) EXPECT_EQ(r, alone);
}

TEST(MelSpectrogramTest, A440HzTonePeaksInTheBandAround440Hz) {
    TempDir dir;
    WhisperModelWriter::RandomOptions options;
    options.dimensions = kDims;
    options.dimensions.nAudioCtx = 50;
    ASSERT_TRUE(WhisperModelWriter::writeRandomVariant(dir.path() / "v", options).ok());
    auto mel = *MLModel::load(dir.path() / "v" / "MelSpectrogram.mlmodelc");
    auto audio = *MLMultiArray::make({16000}, MLMultiArrayDataType::Float32);
    for (int i = 0; i < 16000; ++i)
        audio->mutablePointer<float>()[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 16000.0f);
    MLDictionaryFeatureProvider in({{"audio", audio}});
    auto features = (*mel->prediction(in))->featureValue("melspectrogram_features");
    ASSERT_EQ(features->shape(), (std::vector<std::int64_t>{1, 80, 1, 100}));
    // Band 11 of 80 is centred at 447 Hz (its neighbours at 410 and 484 Hz).
    for (int frame = 2; frame < 98; frame += 5) {
        int best = 0;
        for (int m = 1; m < 80; ++m) {
            if (features->value(m * 100 + frame) > features->value(best * 100 + frame)) best = m;
        }
        EXPECT_EQ(best, 11) << "frame " << frame;
        EXPECT_NEAR(features->value(best * 100 + frame), features->value(11 * 100 + 50), 1e-2);
    }
    // The floor is the maximum minus 8 (in log10 units), scaled: (max - 8 + 4) / 4.
    double low = 1e9, high = -1e9;
    for (std::int64_t i = 0; i < features->count(); ++i) {
        low = std::min(low, features->value(i));
        high = std::max(high, features->value(i));
    }
    EXPECT_NEAR(high - low, 2.0, 2e-3);
}

} // namespace
} // namespace talvora

namespace talvora {
namespace {

// Loading drops each tensor's pages once copied; a tensor read again (or a neighbour sharing its edge
// pages) still reads the file's values.
TEST(SafeTensorsReleaseTest, ReleasedTensorsReadTheSameAgain) {
    TempDir dir;
    std::vector<WhisperModelWriter::Tensor> tensors;
    for (int t = 0; t < 3; ++t) {
        WhisperModelWriter::Tensor tensor{"t" + std::to_string(t), {3001 + t}, {}};
        for (int i = 0; i < 3001 + t; ++i) tensor.values.push_back(static_cast<float>(i * (t + 1)) * 0.25f);
        tensors.push_back(std::move(tensor));
    }
    ASSERT_TRUE(WhisperModelWriter::writeSafeTensors(dir / "w.safetensors", tensors, false).ok());
    auto file = SafeTensorsFile::open(dir / "w.safetensors");
    ASSERT_TRUE(file.ok());
    auto values = [&](const std::string& name) {
        const auto* tensor = (*file)->find(name);
        std::vector<float> out(static_cast<size_t>(tensor->count()));
        std::memcpy(out.data(), tensor->data, tensor->byteSize);
        return out;
    };
    const auto middle = values("t1");
    (*file)->release(*(*file)->find("t1"));
    EXPECT_EQ(values("t1"), middle);
    EXPECT_EQ(values("t0"), tensors[0].values);
    EXPECT_EQ(values("t2"), tensors[2].values);
    EXPECT_EQ(middle, tensors[1].values);
}

} // namespace
} // namespace talvora
