// Converting hub checkpoints into our variant folders: the converted model computes what the same weights
// written directly in our format compute, whatever the checkpoint's dtype and naming; a damaged checkpoint
// is refused with an error naming the file and tensor, and nothing is left at the destination.
#include "platform/ml/WhisperCheckpointConverter.h"

#include "Murmant/Core/TokenizerLoader.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/NumericsSupport.h"
#include "platform/ml/SafeTensorsFile.h"
#include "platform/ml/WhisperModelWriter.h"
#include "support/StandardCheckpointFixtures.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

namespace talvora {
namespace {

using testing::floatsOf;

namespace fs = std::filesystem;
using testing::TempDir;
using DType = SafeTensorsFile::DType;

const WhisperDimensions kConverterDims{80, 50, 64, 2, 2, 101, 32, 64, 2, 2};
constexpr int kCacheLength = 16;
constexpr std::uint64_t kSeed = 7;
const std::vector<std::pair<int, int>> kAlignmentHeads{{1, 0}, {0, 1}};

// ---- Editing a safetensors file ----

struct RawTensor {
    std::string name;
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::string bytes;
};

std::vector<RawTensor> readRaw(const fs::path& path) {
    auto file = SafeTensorsFile::open(path);
    EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().message);
    std::vector<RawTensor> tensors;
    if (!file) return tensors;
    for (const auto& [name, t] : (*file)->tensors()) {
        tensors.push_back({name, SafeTensorsFile::dtypeName(t.dtype), t.shape,
                           std::string(reinterpret_cast<const char*>(t.data), t.byteSize)});
    }
    return tensors;
}

void writeRaw(const fs::path& path, const std::vector<RawTensor>& tensors) {
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    std::uint64_t offset = 0;
    for (const auto& t : tensors) {
        header[t.name] = {
            {"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.bytes.size()}}};
        offset += t.bytes.size();
    }
    const std::string text = header.dump();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 8; ++i) out.put(static_cast<char>((text.size() >> (8 * i)) & 0xff));
    out << text;
    for (const auto& t : tensors) out << t.bytes;
}

// Rewrites a safetensors file; `edit` changes a tensor in place or returns false to drop it.
void editRaw(const fs::path& path, const std::function<bool(RawTensor&)>& edit) {
    std::vector<RawTensor> kept;
    for (auto& t : readRaw(path)) {
        if (edit(t)) kept.push_back(std::move(t));
    }
    writeRaw(path, kept);
}

void editConverterJson(const fs::path& path, const std::function<void(nlohmann::json&)>& edit) {
    auto json = nlohmann::json::parse(testing::readFile(path));
    edit(json);
    testing::writeFile(path, json.dump());
}

// ---- Running a variant ----

struct ConverterOutputs {
    std::vector<float> encoder;
    std::vector<std::vector<float>> logits; // per decoding step
};

// The mel of a fixed test sound through the encoder, then three decoding steps with the cache.
std::optional<ConverterOutputs> run(const fs::path& variant) {
    auto load = [&](const char* name) {
        auto model = MLModel::load(variant / name, {MLComputeUnits::CpuOnly, 2});
        EXPECT_TRUE(model.ok()) << name << ": " << (model.ok() ? "" : model.error().message);
        return model.ok() ? *model : nullptr;
    };
    auto mel = load("MelSpectrogram.mlmodelc");
    auto encoder = load("AudioEncoder.mlmodelc");
    auto decoder = load("TextDecoder.mlmodelc");
    if (!mel || !encoder || !decoder) return std::nullopt;
    const auto& d = kConverterDims;
    auto audio = *MLMultiArray::make({320 * d.nAudioCtx}, MLMultiArrayDataType::Float32);
    for (int i = 0; i < 320 * d.nAudioCtx; ++i)
        audio->mutablePointer<float>()[i] =
            0.3f * std::sin(0.07f * static_cast<float>(i)) * std::sin(0.001f * i);
    auto melOut = mel->prediction(MLDictionaryFeatureProvider({{"audio", audio}}));
    if (!melOut) return std::nullopt;
    auto encOut = encoder->prediction(MLDictionaryFeatureProvider(
        {{"melspectrogram_features", (*melOut)->featureValue("melspectrogram_features")}}));
    if (!encOut) return std::nullopt;
    auto embeds = (*encOut)->featureValue("encoder_output_embeds");
    ConverterOutputs outputs;
    outputs.encoder = floatsOf(*embeds);

    const int S = kCacheLength, E = d.nTextLayer * d.nTextState;
    auto keyCache = *MLMultiArray::make({1, E, 1, S}, MLMultiArrayDataType::Float16);
    auto valueCache = *MLMultiArray::make({1, E, 1, S}, MLMultiArrayDataType::Float16);
    auto updateMask = *MLMultiArray::make({1, S}, MLMultiArrayDataType::Int32);
    auto paddingMask = *MLMultiArray::make({1, S}, MLMultiArrayDataType::Float16);
    keyCache->fill(0);
    valueCache->fill(0);
    paddingMask->fill(-10000);
    const int tokens[] = {3, 57, 100};
    for (int p = 0; p < 3; ++p) {
        auto ids = *MLMultiArray::make({1}, MLMultiArrayDataType::Int32);
        auto position = *MLMultiArray::make({1}, MLMultiArrayDataType::Int32);
        ids->setValue(0, tokens[p]);
        position->setValue(0, p);
        updateMask->fill(0);
        updateMask->setValue(p, 1);
        paddingMask->setValue(p, 0);
        auto out =
            decoder->prediction(MLDictionaryFeatureProvider({{"input_ids", ids},
                                                             {"cache_length", position},
                                                             {"key_cache", keyCache},
                                                             {"value_cache", valueCache},
                                                             {"kv_cache_update_mask", updateMask},
                                                             {"encoder_output_embeds", embeds},
                                                             {"decoder_key_padding_mask", paddingMask}}));
        EXPECT_TRUE(out.ok());
        if (!out) return std::nullopt;
        outputs.logits.push_back(floatsOf(*(*out)->featureValue("logits")));
        const auto* keys = (*out)->featureValue("key_cache_updates")->pointer<std::uint16_t>();
        const auto* values = (*out)->featureValue("value_cache_updates")->pointer<std::uint16_t>();
        for (int e = 0; e < E; ++e) {
            keyCache->mutablePointer<std::uint16_t>()[static_cast<size_t>(e) * S + p] = keys[e];
            valueCache->mutablePointer<std::uint16_t>()[static_cast<size_t>(e) * S + p] = values[e];
        }
    }
    return outputs;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(double(a[i]) - b[i]));
    return largest;
}

class WhisperCheckpointConverterTest : public ::testing::Test {
protected:
    // A checkpoint of kDims in the hub's layout, with a small stand-in tokenizer (the converter copies the
    // tokenizer files without reading the vocabulary).
    fs::path writeCheckpoint(DType dtype = DType::F32, bool tiedProjection = true) {
        WhisperModelWriter::StandardCheckpointOptions options;
        options.dimensions = kConverterDims;
        options.seed = kSeed;
        options.dtype = dtype;
        options.alignmentHeads = kAlignmentHeads;
        options.tiedProjection = tiedProjection;
        const fs::path folder = dir_.path() / "checkpoint";
        EXPECT_TRUE(WhisperModelWriter::writeStandardCheckpoint(folder, options).ok());
        testing::writeFile(folder / "tokenizer.json",
                           R"({"version": "1.0", "model": {"type": "BPE", "vocab": {}}})");
        testing::writeFile(folder / "tokenizer_config.json", R"({"tokenizer_class": "WhisperTokenizer"})");
        return folder;
    }
    // The same weights written directly in our format.
    fs::path writeDirect() {
        WhisperModelWriter::RandomOptions options;
        options.dimensions = kConverterDims;
        options.cacheLength = kCacheLength;
        options.alignmentHeads = kAlignmentHeads;
        options.seed = kSeed;
        const fs::path folder = dir_.path() / "direct";
        EXPECT_TRUE(WhisperModelWriter::writeRandomVariant(folder, options).ok());
        return folder;
    }
    Result<void, Error> convert(const fs::path& checkpoint, const WhisperCheckpointConversion& options) {
        return WhisperCheckpointConverter::convert(checkpoint, destination(), options);
    }
    Result<void, Error> convert(const fs::path& checkpoint) {
        WhisperCheckpointConversion options;
        options.cacheLength = kCacheLength;
        return convert(checkpoint, options);
    }
    fs::path destination() const { return dir_.path() / "converted"; }

    TempDir dir_;
};

// ---- The converted model ----

struct DTypeCase {
    const char* label;
    DType dtype;
    bool exactWeights; // F32 and F16 round to the same halves as the direct folder
};

class ConvertedModelTest : public WhisperCheckpointConverterTest,
                           public ::testing::WithParamInterface<DTypeCase> {};

TEST_P(ConvertedModelTest, ComputesWhatTheSameWeightsWrittenDirectlyCompute) {
    const auto checkpoint = writeCheckpoint(GetParam().dtype);
    std::vector<double> progress;
    WhisperCheckpointConversion options;
    options.cacheLength = kCacheLength;
    options.progress = [&](double fraction) { progress.push_back(fraction); };
    auto converted = convert(checkpoint, options);
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(fs::exists(destination() / "tokenizer.json"));
    EXPECT_TRUE(fs::exists(destination() / "tokenizer_config.json"));

    const auto direct = writeDirect();
    // Same descriptions (dimensions, cache length, alignment heads, features).
    for (const char* model : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        EXPECT_EQ(nlohmann::json::parse(testing::readFile(destination() / model / "model.json")),
                  nlohmann::json::parse(testing::readFile(direct / model / "model.json")))
            << model;
    }
    // Every weight in F16 under our name; bit for bit those of the direct folder when the input rounds the
    // same.
    for (const char* model : {"AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        const auto ours = readRaw(destination() / model / "weights.safetensors");
        const auto theirs = readRaw(direct / model / "weights.safetensors");
        ASSERT_EQ(ours.size(), theirs.size()) << model;
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].name, theirs[i].name);
            EXPECT_EQ(ours[i].dtype, "F16") << ours[i].name;
            EXPECT_EQ(ours[i].shape, theirs[i].shape) << ours[i].name;
            if (GetParam().exactWeights) {
                EXPECT_TRUE(ours[i].bytes == theirs[i].bytes) << ours[i].name;
            }
        }
    }

    const auto fromCheckpoint = run(destination());
    const auto fromDirect = run(direct);
    ASSERT_TRUE(fromCheckpoint && fromDirect);
    // BF16 keeps 8 significant bits instead of F16's 11: every weight moves by up to 2^-9 of itself, which
    // moves the encoder output (order 1 to 4) and the logits (up to about 20) by a few hundredths at most.
    // A misplaced tensor (a swapped projection, a wrong layer) moves them by 0.5 or more.
    const double encoderBound = GetParam().exactWeights ? 0.0 : 0.06;
    const double logitBound = GetParam().exactWeights ? 0.0 : 0.15;
    EXPECT_LE(largestDifference(fromCheckpoint->encoder, fromDirect->encoder), encoderBound);
    for (size_t step = 0; step < fromDirect->logits.size(); ++step) {
        EXPECT_LE(largestDifference(fromCheckpoint->logits[step], fromDirect->logits[step]), logitBound)
            << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(InputDTypes, ConvertedModelTest,
                         ::testing::Values(DTypeCase{"F32", DType::F32, true},
                                           DTypeCase{"F16", DType::F16, true},
                                           DTypeCase{"BF16", DType::BF16, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Checkpoints under our own names (with or without "model."), or the hub's without "model.", convert to the
// same weights.
TEST_F(WhisperCheckpointConverterTest, AcceptsEveryNamingOfTheSameWeights) {
    const auto checkpoint = writeCheckpoint(DType::F32, /*tiedProjection=*/false);
    ASSERT_TRUE(convert(checkpoint).ok());
    const auto reference = readRaw(destination() / "TextDecoder.mlmodelc" / "weights.safetensors");
    ASSERT_FALSE(reference.empty());
    fs::remove_all(destination());

    const auto hubNames = readRaw(checkpoint / "model.safetensors");
    std::map<std::string, std::string> ours; // hub name -> our name
    for (const auto& shape : WhisperModelWriter::parameterShapes(kConverterDims))
        ours[WhisperModelWriter::standardParameterName(shape.name)] = shape.name;
    const std::pair<const char*, std::function<std::string(const std::string&)>> namings[] = {
        {"hub names without model.", [](const std::string& hub) { return hub.substr(6); }},
        {"our names", [&](const std::string& hub) { return ours.at(hub); }},
        {"our names with model.", [&](const std::string& hub) { return "model." + ours.at(hub); }},
    };
    for (const auto& [label, rename] : namings) {
        SCOPED_TRACE(label);
        auto renamed = hubNames;
        for (auto& t : renamed) t.name = rename(t.name);
        writeRaw(checkpoint / "model.safetensors", renamed);
        auto converted = convert(checkpoint);
        ASSERT_TRUE(converted.ok()) << converted.error().message;
        const auto decoder = readRaw(destination() / "TextDecoder.mlmodelc" / "weights.safetensors");
        ASSERT_EQ(decoder.size(), reference.size());
        for (size_t i = 0; i < decoder.size(); ++i) {
            EXPECT_EQ(decoder[i].name, reference[i].name);
            EXPECT_TRUE(decoder[i].bytes == reference[i].bytes) << decoder[i].name;
        }
        fs::remove_all(destination());
    }
}

// The writer spells the parameters as the published checkpoints do (a wrong mapping shared by the writer
// and the converter would otherwise go unnoticed).
TEST_F(WhisperCheckpointConverterTest, StandardCheckpointUsesThePublishedNames) {
    const auto checkpoint = writeCheckpoint();
    auto file = SafeTensorsFile::open(checkpoint / "model.safetensors");
    ASSERT_TRUE(file.ok());
    for (const char* name :
         {"model.encoder.conv1.weight", "model.encoder.embed_positions.weight",
          "model.encoder.layers.1.self_attn.q_proj.bias", "model.encoder.layers.1.self_attn.k_proj.weight",
          "model.encoder.layers.0.self_attn.out_proj.weight",
          "model.encoder.layers.0.self_attn_layer_norm.bias", "model.encoder.layers.0.fc1.weight",
          "model.encoder.layers.0.fc2.bias", "model.encoder.layers.0.final_layer_norm.weight",
          "model.encoder.layer_norm.weight", "model.decoder.embed_tokens.weight",
          "model.decoder.embed_positions.weight", "model.decoder.layers.1.encoder_attn.v_proj.weight",
          "model.decoder.layers.1.encoder_attn_layer_norm.weight", "model.decoder.layer_norm.bias",
          "proj_out.weight"}) {
        EXPECT_NE((*file)->find(name), nullptr) << name;
    }
    EXPECT_EQ((*file)->find("model.encoder.layers.0.self_attn.k_proj.bias"), nullptr);
    EXPECT_EQ((*file)->find("model.decoder.embed_tokens.weight")->shape,
              (std::vector<std::int64_t>{101, 64}));
    EXPECT_EQ((*file)->find("model.encoder.layers.0.fc1.weight")->shape,
              (std::vector<std::int64_t>{256, 64}));
    auto config = nlohmann::json::parse(testing::readFile(checkpoint / "config.json"));
    EXPECT_EQ(config["num_mel_bins"], 80);
    EXPECT_EQ(config["max_source_positions"], 50);
    EXPECT_EQ(config["decoder_layers"], 2);
    EXPECT_EQ(
        nlohmann::json::parse(testing::readFile(checkpoint / "generation_config.json"))["alignment_heads"],
        nlohmann::json({{1, 0}, {0, 1}}));
}

// ---- Damaged checkpoints ----

struct DamageCase {
    const char* label;
    std::function<void(const fs::path& checkpoint)> damage;
    std::vector<std::string> mentions; // fragments the error message must hold
};

void editTensor(const fs::path& checkpoint, const std::string& name,
                const std::function<bool(RawTensor&)>& edit) {
    editRaw(checkpoint / "model.safetensors", [&](RawTensor& t) { return t.name == name ? edit(t) : true; });
}

const DamageCase kDamage[] = {
    {"MissingTensor",
     [](const fs::path& c) {
         editTensor(c, "model.decoder.layers.1.encoder_attn.v_proj.bias", [](RawTensor&) { return false; });
     },
     {"model.safetensors", "model.decoder.layers.1.encoder_attn.v_proj.bias"}},
    {"TensorShapeDisagreesWithConfig",
     [](const fs::path& c) {
         editTensor(c, "model.encoder.layers.0.fc1.weight", [](RawTensor& t) {
             t.shape = {64, 256};
             return true;
         });
     },
     {"model.encoder.layers.0.fc1.weight", "[64, 256]", "[256, 64]"}},
    {"ConfigDisagreesWithTensors",
     [](const fs::path& c) { editConverterJson(c / "config.json", [](auto& j) { j["vocab_size"] = 120; }); },
     {"model.decoder.embed_tokens.weight", "[101, 64]", "[120, 64]"}},
    {"MoreLayersInConfigThanInTheFile",
     [](const fs::path& c) {
         editConverterJson(c / "config.json", [](auto& j) { j["encoder_layers"] = 3; });
     },
     {"model.encoder.layers.2."}},
    {"IntegerDType",
     [](const fs::path& c) {
         editTensor(c, "model.encoder.conv2.weight", [](RawTensor& t) {
             t.dtype = "I32";
             return true;
         });
     },
     {"model.encoder.conv2.weight", "I32"}},
    {"ValueBeyondHalfPrecision",
     [](const fs::path& c) {
         editTensor(c, "model.decoder.layers.0.fc2.weight", [](RawTensor& t) {
             const float huge = 1e6f;
             std::memcpy(t.bytes.data() + 40, &huge, 4);
             return true;
         });
     },
     {"model.decoder.layers.0.fc2.weight", "half precision"}},
    {"TruncatedWeights",
     [](const fs::path& c) {
         fs::resize_file(c / "model.safetensors", fs::file_size(c / "model.safetensors") / 2);
     },
     {"model.safetensors"}},
    {"HostileWeightsHeader",
     [](const fs::path& c) {
         std::string bytes = testing::readFile(c / "model.safetensors");
         const std::uint64_t huge = ~std::uint64_t{0} >> 4;
         std::memcpy(bytes.data(), &huge, 8);
         testing::writeFile(c / "model.safetensors", bytes);
     },
     {"model.safetensors", "header length"}},
    {"DeeplyNestedWeightsHeader",
     [](const fs::path& c) {
         const std::string header = std::string(100000, '[') + std::string(100000, ']');
         std::string bytes(8, '\0');
         for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
         testing::writeFile(c / "model.safetensors", bytes + header);
     },
     {"model.safetensors"}},
    {"MissingWeights", [](const fs::path& c) { fs::remove(c / "model.safetensors"); }, {"model.safetensors"}},
    {"ConfigNotJson",
     [](const fs::path& c) { testing::writeFile(c / "config.json", "{\"d_model\": 64,"); },
     {"config.json", "not a JSON object"}},
    {"ConfigNestedTooDeeply",
     [](const fs::path& c) {
         testing::writeFile(c / "config.json", std::string(50000, '[') + std::string(50000, ']'));
     },
     {"config.json"}},
    {"ConfigLacksAKey",
     [](const fs::path& c) { editConverterJson(c / "config.json", [](auto& j) { j.erase("d_model"); }); },
     {"config.json", "d_model"}},
    {"ConfigNegativeLayers",
     [](const fs::path& c) {
         editConverterJson(c / "config.json", [](auto& j) { j["decoder_layers"] = -1; });
     },
     {"config.json", "decoder_layers"}},
    {"HeadsDoNotDivideTheWidth",
     [](const fs::path& c) {
         editConverterJson(c / "config.json", [](auto& j) { j["encoder_attention_heads"] = 3; });
     },
     {"config.json", "encoder_attention_heads"}},
    {"OtherFeedForwardWidth",
     [](const fs::path& c) {
         editConverterJson(c / "config.json", [](auto& j) { j["decoder_ffn_dim"] = 300; });
     },
     {"config.json", "decoder_ffn_dim"}},
    {"MissingConfig", [](const fs::path& c) { fs::remove(c / "config.json"); }, {"config.json"}},
    {"MissingTokenizer", [](const fs::path& c) { fs::remove(c / "tokenizer.json"); }, {"tokenizer.json"}},
    {"TokenizerWithoutModel",
     [](const fs::path& c) { testing::writeFile(c / "tokenizer.json", "{\"version\": 1}"); },
     {"tokenizer.json"}},
    {"TokenizerConfigNotJson",
     [](const fs::path& c) { testing::writeFile(c / "tokenizer_config.json", "<html>"); },
     {"tokenizer_config.json"}},
    {"AlignmentHeadOutsideTheDecoder",
     [](const fs::path& c) {
         editConverterJson(c / "generation_config.json", [](auto& j) {
             j["alignment_heads"] = {{0, 0}, {2, 1}};
         });
     },
     {"generation_config.json", "[2,1]"}},
    {"OtherMelBands",
     [](const fs::path& c) {
         editConverterJson(c / "preprocessor_config.json", [](auto& j) { j["feature_size"] = 128; });
     },
     {"preprocessor_config.json", "feature_size"}},
    {"OutputProjectionNotTheEmbedding",
     [](const fs::path& c) {
         editTensor(c, "proj_out.weight", [](RawTensor& t) {
             t.bytes[100] ^= 0x10;
             return true;
         });
     },
     {"proj_out.weight", "token embedding"}},
    {"NotAWhisperCheckpoint",
     [](const fs::path& c) {
         writeRaw(c / "model.safetensors", {{"bert.embeddings.weight", "F32", {1}, "abcd"}});
     },
     {"model.safetensors", "model.encoder.embed_positions.weight"}},
};

class DamagedCheckpointTest : public WhisperCheckpointConverterTest,
                              public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedCheckpointTest, IsRefusedWithAClearErrorAndNothingLeft) {
    const auto checkpoint = writeCheckpoint();
    GetParam().damage(checkpoint);
    auto converted = convert(checkpoint);
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().domain, MLModelError::kDomain);
    for (const auto& fragment : GetParam().mentions)
        EXPECT_NE(converted.error().message.find(fragment), std::string::npos) << converted.error().message;
    EXPECT_FALSE(fs::exists(destination()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCheckpointTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Destination and cancellation ----

TEST_F(WhisperCheckpointConverterTest, ExistingOrParentlessDestinationIsRefusedAndLeftAlone) {
    const auto checkpoint = writeCheckpoint();
    fs::create_directories(destination());
    testing::writeFile(destination() / "keep.txt", "earlier model");
    auto converted = convert(checkpoint);
    ASSERT_FALSE(converted.ok());
    EXPECT_NE(converted.error().message.find("already exists"), std::string::npos);
    EXPECT_EQ(testing::readFile(destination() / "keep.txt"), "earlier model");

    auto orphan = WhisperCheckpointConverter::convert(checkpoint, dir_.path() / "no" / "such" / "folder");
    ASSERT_FALSE(orphan.ok());
    EXPECT_FALSE(fs::exists(dir_.path() / "no"));
}

TEST_F(WhisperCheckpointConverterTest, CancellationLeavesNothingBehind) {
    const auto checkpoint = writeCheckpoint();
    for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "cancelled before the start" : "cancelled while writing the weights");
        std::stop_source stop;
        if (beforeStart) stop.request_stop();
        WhisperCheckpointConversion options;
        options.stop = stop.get_token();
        bool sawDirectory = false;
        options.progress = [&](double fraction) {
            sawDirectory = sawDirectory || fs::exists(destination() / "AudioEncoder.mlmodelc");
            if (fraction > 0) stop.request_stop();
        };
        auto converted = convert(checkpoint, options);
        ASSERT_FALSE(converted.ok());
        EXPECT_TRUE(converted.error().isCancellation()) << converted.error().message;
        EXPECT_EQ(sawDirectory, !beforeStart); // it was stopped mid-way, with files already written
        EXPECT_FALSE(fs::exists(destination()));
    }
}

// ---- The test fixture for whole-application tests ----

// A checkpoint written by the shared fixture converts into a folder whose tokenizer the application loads.
TEST(StandardCheckpointFixtureTest, ConvertsIntoAFolderWithAWorkingTokenizer) {
    if (!testing::whisperEnglishVocabulary()) GTEST_SKIP() << "GPT-2 vocabulary not found";
    TempDir dir;
    auto dims = testing::smallStandardDimensions();
    dims.nAudioCtx = 50; // a shorter window keeps the test quick; the vocabulary is the real one
    auto written = testing::writeStandardCheckpoint(dir.path() / "checkpoint", dims, 3);
    ASSERT_TRUE(written.ok()) << written.error().message;
    auto converted = WhisperCheckpointConverter::convert(dir.path() / "checkpoint", dir.path() / "variant");
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    auto decoder = MLModel::load(dir.path() / "variant" / "TextDecoder.mlmodelc");
    ASSERT_TRUE(decoder.ok()) << decoder.error().message;
    EXPECT_EQ((*decoder)->modelDescription().output("logits")->shape,
              (std::vector<std::int64_t>{1, 1, 51864}));
    auto tokenizer = murmant::TokenizerLoader::loadTokenizer(
        murmant::ModelVariant::tinyEn, dir.path() / "variant", {}, false, "http://127.0.0.1:9");
    ASSERT_TRUE(tokenizer.ok()) << tokenizer.error().message;
    EXPECT_EQ((*tokenizer)->specialTokens().endToken, 50256);
    EXPECT_EQ((*tokenizer)->encode("Hello world"), (std::vector<int>{15496, 995}));
}

// tools/make_random_whisper_model.py --standard-checkpoint writes a hub repository: it converts into the
// same weights the tool writes directly in our format, and its tokenizer loads.
TEST(WhisperModelToolsTest, StandardCheckpointFromTheToolConverts) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not available: the tool checks are skipped.";
    TempDir dir;
    const std::string tool = std::string(TALVORA_SOURCE_DIR) + "/tools/make_random_whisper_model.py";
    const std::string common = " --dims 80,10,32,2,2,51864,16,32,2,2 --seed 4 --alignment-heads 1:1 ";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + tool + common + "--standard-checkpoint --out " +
                           (dir.path() / "hub").string() + " >/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + tool + common + "--cache-length 8 --out " +
                           (dir.path() / "direct").string() + " >/dev/null")
                              .c_str()),
              0);
    WhisperCheckpointConversion options;
    options.cacheLength = 8;
    auto converted =
        WhisperCheckpointConverter::convert(dir.path() / "hub", dir.path() / "converted", options);
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    for (const char* model : {"AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        EXPECT_EQ(nlohmann::json::parse(testing::readFile(dir.path() / "converted" / model / "model.json")),
                  nlohmann::json::parse(testing::readFile(dir.path() / "direct" / model / "model.json")));
        std::map<std::string, RawTensor> direct;
        for (auto& t : readRaw(dir.path() / "direct" / model / "weights.safetensors")) direct[t.name] = t;
        const auto ours = readRaw(dir.path() / "converted" / model / "weights.safetensors");
        ASSERT_EQ(ours.size(), direct.size());
        for (const auto& t : ours) {
            ASSERT_TRUE(direct.count(t.name)) << t.name;
            EXPECT_EQ(t.shape, direct[t.name].shape) << t.name;
            EXPECT_TRUE(t.bytes == direct[t.name].bytes) << t.name;
        }
    }
    auto tokenizer = murmant::TokenizerLoader::loadTokenizer(
        murmant::ModelVariant::tinyEn, dir.path() / "converted", {}, false, "http://127.0.0.1:9");
    ASSERT_TRUE(tokenizer.ok()) << tokenizer.error().message;
    EXPECT_EQ((*tokenizer)->encode("Hello world"), (std::vector<int>{15496, 995}));
    EXPECT_EQ((*tokenizer)->specialTokens().endToken, 50256);
}

} // namespace
} // namespace talvora
