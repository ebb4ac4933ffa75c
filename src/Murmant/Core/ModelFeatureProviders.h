#pragma once

#include "platform/ml/MLModel.h"

#include <memory>
#include <string>
#include <vector>

namespace talvora::murmant {

using ArrayPointer = std::shared_ptr<MLMultiArray>;

// Typed inputs and outputs of the three Whisper models, under their feature names.

class MelSpectrogramInput : public MLFeatureProvider {
public:
    explicit MelSpectrogramInput(ArrayPointer audio_) : audio(std::move(audio_)) {}
    std::vector<std::string> featureNames() const override { return {"audio"}; }
    MLFeatureValue featureValue(const std::string& name) const override {
        return name == "audio" ? audio : nullptr;
    }
    ArrayPointer audio;
};

class AudioEncoderInput : public MLFeatureProvider {
public:
    explicit AudioEncoderInput(ArrayPointer features) : melspectrogram_features(std::move(features)) {}
    std::vector<std::string> featureNames() const override { return {"melspectrogram_features"}; }
    MLFeatureValue featureValue(const std::string& name) const override {
        return name == "melspectrogram_features" ? melspectrogram_features : nullptr;
    }
    ArrayPointer melspectrogram_features;
};

class TextDecoderInput : public MLFeatureProvider {
public:
    TextDecoderInput(ArrayPointer inputIds, ArrayPointer cacheLength, ArrayPointer keyCache,
                     ArrayPointer valueCache, ArrayPointer kvCacheUpdateMask,
                     ArrayPointer encoderOutputEmbeds, ArrayPointer decoderKeyPaddingMask);
    std::vector<std::string> featureNames() const override;
    MLFeatureValue featureValue(const std::string& name) const override;

    ArrayPointer input_ids;
    ArrayPointer cache_length;
    ArrayPointer key_cache;
    ArrayPointer value_cache;
    ArrayPointer kv_cache_update_mask;
    ArrayPointer encoder_output_embeds;
    ArrayPointer decoder_key_padding_mask;
};

// Outputs read any provider by name; a missing feature reads as null.
class ModelOutput : public MLFeatureProvider {
public:
    explicit ModelOutput(std::shared_ptr<const MLFeatureProvider> features) : provider(std::move(features)) {}
    std::vector<std::string> featureNames() const override {
        return provider ? provider->featureNames() : std::vector<std::string>{};
    }
    MLFeatureValue featureValue(const std::string& name) const override {
        return provider ? provider->featureValue(name) : nullptr;
    }
    std::shared_ptr<const MLFeatureProvider> provider;
};

class MelSpectrogramOutput : public ModelOutput {
public:
    using ModelOutput::ModelOutput;
    static MelSpectrogramOutput fromValues(ArrayPointer melspectrogramFeatures);
    ArrayPointer melspectrogramFeatures() const { return featureValue("melspectrogram_features"); }
};

class AudioEncoderOutput : public ModelOutput {
public:
    using ModelOutput::ModelOutput;
    static AudioEncoderOutput fromValues(ArrayPointer encoderOutputEmbeds);
    ArrayPointer encoder_output_embeds() const { return featureValue("encoder_output_embeds"); }
};

class TextDecoderOutput : public ModelOutput {
public:
    using ModelOutput::ModelOutput;
    // Three features; no alignment weights.
    static TextDecoderOutput fromValues(ArrayPointer logits, ArrayPointer keyCacheUpdates,
                                        ArrayPointer valueCacheUpdates);
    ArrayPointer logits() const { return featureValue("logits"); }
    ArrayPointer key_cache_updates() const { return featureValue("key_cache_updates"); }
    ArrayPointer value_cache_updates() const { return featureValue("value_cache_updates"); }
    // Null for models without alignment heads.
    ArrayPointer alignment_heads_weights() const { return featureValue("alignment_heads_weights"); }
};

} // namespace talvora::murmant
