#include "platform/ml/CompiledModelDescription.h"
#include "foundation/JsonReader.h"
#include "platform/ml/SafeTensorsFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace talvora {

namespace {

constexpr std::uintmax_t kMaxDescriptionBytes = 1u << 20;
// A real description takes a few kilobytes once read; one of a megabyte of tiny values would take 40 MiB.
constexpr std::size_t kMaxDescriptionMemory = 8u << 20;

Error invalid(const std::filesystem::path& folder, const std::string& why) {
    return MLModelError::make(MLModelError::InvalidModel, "The model " + folder.filename().string() +
                                                              " has an invalid description: " + why);
}

bool parseDataType(const std::string& name, MLMultiArrayDataType& out) {
    for (auto type :
         {MLMultiArrayDataType::Double, MLMultiArrayDataType::Float32, MLMultiArrayDataType::Float16,
          MLMultiArrayDataType::Int32, MLMultiArrayDataType::Int8}) {
        if (name == dataTypeName(type)) {
            out = type;
            return true;
        }
    }
    return false;
}

struct DimensionRule {
    const char* key;
    int WhisperDimensions::*field;
    int maximum;
};

// Upper bounds well above every real Whisper size; anything larger is a broken or hostile file.
constexpr DimensionRule kDimensionRules[] = {
    {"n_mels", &WhisperDimensions::nMels, 512},
    {"n_audio_ctx", &WhisperDimensions::nAudioCtx, 4096},
    {"n_audio_state", &WhisperDimensions::nAudioState, 8192},
    {"n_audio_head", &WhisperDimensions::nAudioHead, 256},
    {"n_audio_layer", &WhisperDimensions::nAudioLayer, 256},
    {"n_vocab", &WhisperDimensions::nVocab, 1 << 20},
    {"n_text_ctx", &WhisperDimensions::nTextCtx, 65536},
    {"n_text_state", &WhisperDimensions::nTextState, 8192},
    {"n_text_head", &WhisperDimensions::nTextHead, 256},
    {"n_text_layer", &WhisperDimensions::nTextLayer, 256},
};

Result<std::vector<MLFeatureDescription>, Error> parseFeatures(const std::filesystem::path& folder,
                                                               const nlohmann::json& list, const char* what) {
    if (!list.is_array()) return fail(invalid(folder, std::string("\"") + what + "\" is not a list"));
    std::vector<MLFeatureDescription> features;
    std::set<std::string> names;
    for (const auto& entry : list) {
        if (!entry.is_object())
            return fail(invalid(folder, std::string("an entry of \"") + what + "\" is not an object"));
        const auto name = entry.find("name");
        const auto type = entry.find("dataType");
        const auto shape = entry.find("shape");
        if (name == entry.end() || !name->is_string() || type == entry.end() || !type->is_string() ||
            shape == entry.end() || !shape->is_array()) {
            return fail(invalid(folder, std::string("an entry of \"") + what +
                                            "\" lacks a name, a dataType or a shape"));
        }
        MLFeatureDescription feature;
        feature.name = name->get<std::string>();
        if (!names.insert(feature.name).second)
            return fail(invalid(folder, "the feature " + feature.name + " is listed twice"));
        if (!parseDataType(type->get<std::string>(), feature.dataType)) {
            return fail(invalid(folder, "the feature " + feature.name + " has the unknown dataType " +
                                            type->get<std::string>()));
        }
        if (shape->size() > 8)
            return fail(invalid(folder, "the feature " + feature.name + " has too many dimensions"));
        for (const auto& dimension : *shape) {
            if (!dimension.is_number_integer() || dimension.get<std::int64_t>() < 1 ||
                dimension.get<std::int64_t>() > (std::int64_t{1} << 32)) {
                return fail(invalid(folder, "the feature " + feature.name +
                                                " has a dimension that is not a positive count"));
            }
            feature.shape.push_back(dimension.get<std::int64_t>());
        }
        features.push_back(std::move(feature));
    }
    return features;
}

// The declared features must be exactly the expected ones (in any order).
Result<void, Error> compareFeatures(const std::filesystem::path& folder,
                                    const std::vector<MLFeatureDescription>& declared,
                                    const std::vector<MLFeatureDescription>& expected, const char* what) {
    for (const auto& want : expected) {
        const MLFeatureDescription* have = nullptr;
        for (const auto& feature : declared) {
            if (feature.name == want.name) have = &feature;
        }
        if (have == nullptr)
            return fail(invalid(folder, std::string("the ") + what + " " + want.name + " is missing"));
        if (have->dataType != want.dataType) {
            return fail(invalid(folder, std::string("the ") + what + " " + want.name + " is declared " +
                                            dataTypeName(have->dataType) + ", expected " +
                                            dataTypeName(want.dataType)));
        }
        if (have->shape != want.shape) {
            return fail(invalid(folder, std::string("the ") + what + " " + want.name +
                                            " is declared with shape " + shapeText(have->shape) +
                                            ", expected " + shapeText(want.shape) +
                                            " for the model's dimensions"));
        }
    }
    for (const auto& feature : declared) {
        bool known = false;
        for (const auto& want : expected) known = known || want.name == feature.name;
        if (!known)
            return fail(invalid(folder, std::string("the ") + what + " " + feature.name +
                                            " is not one this model has"));
    }
    return {};
}

} // namespace

const char* CompiledModelDescription::kindName(CompiledModelKind kind) {
    switch (kind) {
    case CompiledModelKind::MelSpectrogram: return "MelSpectrogram";
    case CompiledModelKind::AudioEncoder: return "AudioEncoder";
    case CompiledModelKind::TextDecoder: return "TextDecoder";
    }
    return "?";
}

MLModelDescription CompiledModelDescription::expectedFeatures(CompiledModelKind kind,
                                                              const WhisperDimensions& d, int cacheLength,
                                                              bool hasAlignmentHeads) {
    using T = MLMultiArrayDataType;
    const std::int64_t frames = 2 * std::int64_t{d.nAudioCtx};
    const std::vector<std::int64_t> melShape{1, d.nMels, 1, frames};
    const std::vector<std::int64_t> encoderShape{1, d.nAudioState, 1, d.nAudioCtx};
    MLModelDescription description;
    switch (kind) {
    case CompiledModelKind::MelSpectrogram:
        description.inputs = {{"audio", T::Float32, {frames * kHopLength}, false}};
        description.outputs = {{"melspectrogram_features", T::Float16, melShape, false}};
        break;
    case CompiledModelKind::AudioEncoder:
        description.inputs = {{"melspectrogram_features", T::Float16, melShape, false}};
        description.outputs = {{"encoder_output_embeds", T::Float16, encoderShape, false}};
        break;
    case CompiledModelKind::TextDecoder: {
        const std::int64_t embed = std::int64_t{d.nTextLayer} * d.nTextState;
        const std::vector<std::int64_t> cacheShape{1, embed, 1, cacheLength};
        const std::vector<std::int64_t> maskShape{1, cacheLength};
        description.inputs = {{"input_ids", T::Int32, {1}, false},
                              {"cache_length", T::Int32, {1}, false},
                              {"key_cache", T::Float16, cacheShape, false},
                              {"value_cache", T::Float16, cacheShape, false},
                              {"kv_cache_update_mask", T::Int32, maskShape, false},
                              {"encoder_output_embeds", T::Float16, encoderShape, false},
                              {"decoder_key_padding_mask", T::Float16, maskShape, false}};
        description.outputs = {{"logits", T::Float16, {1, 1, d.nVocab}, false},
                               {"key_cache_updates", T::Float16, {1, embed, 1, 1}, false},
                               {"value_cache_updates", T::Float16, {1, embed, 1, 1}, false}};
        if (hasAlignmentHeads)
            description.outputs.push_back({"alignment_heads_weights", T::Float16, {1, d.nAudioCtx}, false});
        break;
    }
    }
    return description;
}

// Rules, in the order they are checked:
//  - "<folder>/model.json" exists (ModelNotFound otherwise), is a regular file of at most 1 MiB and a
//    JSON object nested at most 16 deep;
//  - "format" is "talvora-mlmodel" and "formatVersion" is 1; "kind" is one of the three kinds;
//  - "dimensions" holds all ten Whisper dimensions as integers from 1 to their bound (see
//    kDimensionRules); each state is a multiple of its head count; the decoder's audio and text states agree;
//  - "alignment_heads" appears only in a decoder, as distinct [layer, head] pairs inside the layers and
//  heads;
//  - "inputs" and "outputs" list distinct features with a known dataType and positive dimensions, and
//    are exactly the features of the kind for those dimensions (the decoder's S, read from "key_cache",
//    is between 1 and n_text_ctx);
//  - the encoder and decoder name a "weights" file inside the folder (a plain file name) that exists.
Result<CompiledModelDescription, Error> CompiledModelDescription::read(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return fail(
            MLModelError::make(MLModelError::ModelNotFound, "No compiled model at " + folder.string() + "."));
    }
    const auto descriptionPath = folder / kDescriptionFile;
    if (!std::filesystem::exists(descriptionPath, error)) {
        return fail(MLModelError::make(MLModelError::ModelNotFound, "The compiled model " + folder.string() +
                                                                        " has no " + kDescriptionFile + "."));
    }
    if (!std::filesystem::is_regular_file(descriptionPath, error))
        return fail(invalid(folder, "model.json is not a file"));
    const auto size = std::filesystem::file_size(descriptionPath, error);
    if (error || size > kMaxDescriptionBytes) return fail(invalid(folder, "model.json is larger than 1 MiB"));
    std::ifstream stream(descriptionPath, std::ios::binary);
    std::stringstream buffer;
    buffer << stream.rdbuf();
    const std::string text = buffer.str();
    const auto read = json::read(text, {.maxDepth = 16, .maxMemory = kMaxDescriptionMemory});
    if (!read && read.error() == json::ReadError::TooDeep)
        return fail(invalid(folder, "model.json is nested too deeply"));
    if (!read && read.error() == json::ReadError::TooManyValues)
        return fail(invalid(folder, "model.json holds too many values"));
    if (!read || !read->is_object()) return fail(invalid(folder, "model.json is not a JSON object"));
    const nlohmann::json& json = *read;

    const auto format = json.find("format");
    const auto version = json.find("formatVersion");
    if (format == json.end() || *format != kFormat)
        return fail(invalid(folder, "\"format\" is not \"talvora-mlmodel\""));
    if (version == json.end() || !version->is_number_integer() || version->get<int>() != kFormatVersion) {
        return fail(invalid(folder, "\"formatVersion\" is not 1"));
    }

    CompiledModelDescription description;
    const auto kind = json.find("kind");
    if (kind == json.end() || !kind->is_string()) return fail(invalid(folder, "\"kind\" is missing"));
    bool knownKind = false;
    for (auto candidate : {CompiledModelKind::MelSpectrogram, CompiledModelKind::AudioEncoder,
                           CompiledModelKind::TextDecoder}) {
        if (*kind == kindName(candidate)) {
            description.kind = candidate;
            knownKind = true;
        }
    }
    if (!knownKind) return fail(invalid(folder, "the kind " + kind->dump() + " is unknown"));

    const auto dimensions = json.find("dimensions");
    if (dimensions == json.end() || !dimensions->is_object())
        return fail(invalid(folder, "\"dimensions\" is missing"));
    for (const auto& rule : kDimensionRules) {
        const auto value = dimensions->find(rule.key);
        if (value == dimensions->end() || !value->is_number_integer()) {
            return fail(
                invalid(folder, std::string("the dimension ") + rule.key + " is missing or not an integer"));
        }
        const auto number = value->get<std::int64_t>();
        if (number < 1 || number > rule.maximum) {
            return fail(invalid(folder, std::string("the dimension ") + rule.key + " = " +
                                            std::to_string(number) + " is outside 1 ... " +
                                            std::to_string(rule.maximum)));
        }
        description.dimensions.*(rule.field) = static_cast<int>(number);
    }
    const WhisperDimensions& d = description.dimensions;
    if (d.nAudioState % d.nAudioHead != 0 || d.nTextState % d.nTextHead != 0) {
        return fail(invalid(folder, "a state size is not a multiple of its head count"));
    }
    if (description.kind == CompiledModelKind::TextDecoder && d.nAudioState != d.nTextState) {
        return fail(invalid(folder, "n_audio_state and n_text_state differ"));
    }

    const auto heads = json.find("alignment_heads");
    if (heads != json.end() && !heads->is_null()) {
        if (description.kind != CompiledModelKind::TextDecoder)
            return fail(invalid(folder, "only a decoder has alignment heads"));
        if (!heads->is_array() ||
            heads->size() > static_cast<size_t>(d.nTextLayer) * static_cast<size_t>(d.nTextHead)) {
            return fail(invalid(folder, "\"alignment_heads\" is not a list of at most layers x heads pairs"));
        }
        std::set<std::pair<int, int>> seen;
        for (const auto& pair : *heads) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
                !pair[1].is_number_integer()) {
                return fail(invalid(folder, "an alignment head is not a [layer, head] pair"));
            }
            const auto layer = pair[0].get<std::int64_t>();
            const auto head = pair[1].get<std::int64_t>();
            if (layer < 0 || layer >= d.nTextLayer || head < 0 || head >= d.nTextHead) {
                return fail(invalid(folder, "the alignment head [" + std::to_string(layer) + ", " +
                                                std::to_string(head) +
                                                "] is outside the decoder's layers and heads"));
            }
            if (!seen.emplace(static_cast<int>(layer), static_cast<int>(head)).second) {
                return fail(invalid(folder, "an alignment head is listed twice"));
            }
            description.alignmentHeads.emplace_back(static_cast<int>(layer), static_cast<int>(head));
        }
    }

    const auto inputs = json.find("inputs");
    const auto outputs = json.find("outputs");
    if (inputs == json.end() || outputs == json.end())
        return fail(invalid(folder, "\"inputs\" or \"outputs\" is missing"));
    auto declaredInputs = parseFeatures(folder, *inputs, "inputs");
    if (!declaredInputs) return fail(declaredInputs.error());
    auto declaredOutputs = parseFeatures(folder, *outputs, "outputs");
    if (!declaredOutputs) return fail(declaredOutputs.error());

    if (description.kind == CompiledModelKind::TextDecoder) {
        for (const auto& feature : *declaredInputs) {
            if (feature.name == "key_cache" && feature.shape.size() == 4) {
                if (feature.shape[3] > d.nTextCtx) {
                    return fail(invalid(folder, "the cache length " + std::to_string(feature.shape[3]) +
                                                    " exceeds n_text_ctx = " + std::to_string(d.nTextCtx)));
                }
                description.cacheLength = static_cast<int>(feature.shape[3]);
            }
        }
        if (description.cacheLength < 1)
            return fail(invalid(folder, "the input key_cache does not give a cache length"));
    }
    const auto expected =
        expectedFeatures(description.kind, d, description.cacheLength, !description.alignmentHeads.empty());
    if (auto ok = compareFeatures(folder, *declaredInputs, expected.inputs, "input"); !ok)
        return fail(ok.error());
    if (auto ok = compareFeatures(folder, *declaredOutputs, expected.outputs, "output"); !ok)
        return fail(ok.error());
    description.features = expected;

    if (description.kind != CompiledModelKind::MelSpectrogram) {
        const auto weights = json.find("weights");
        if (weights == json.end() || !weights->is_string())
            return fail(invalid(folder, "\"weights\" is missing"));
        const std::string name = weights->get<std::string>();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return fail(invalid(folder, "\"weights\" must be a file name inside the model folder"));
        }
        description.weightsPath = folder / name;
        if (!std::filesystem::is_regular_file(description.weightsPath, error)) {
            return fail(invalid(folder, "the weights file " + name + " is missing"));
        }
    }
    return description;
}

} // namespace talvora
