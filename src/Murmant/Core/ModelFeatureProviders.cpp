#include "Murmant/Core/ModelFeatureProviders.h"

namespace talvora::murmant {

TextDecoderInput::TextDecoderInput(ArrayPointer inputIds, ArrayPointer cacheLength, ArrayPointer keyCache,
                                   ArrayPointer valueCache, ArrayPointer kvCacheUpdateMask,
                                   ArrayPointer encoderOutputEmbeds, ArrayPointer decoderKeyPaddingMask)
    : input_ids(std::move(inputIds)), cache_length(std::move(cacheLength)), key_cache(std::move(keyCache)),
      value_cache(std::move(valueCache)), kv_cache_update_mask(std::move(kvCacheUpdateMask)),
      encoder_output_embeds(std::move(encoderOutputEmbeds)),
      decoder_key_padding_mask(std::move(decoderKeyPaddingMask)) {}

std::vector<std::string> TextDecoderInput::featureNames() const {
    return {"input_ids",
            "cache_length",
            "key_cache",
            "value_cache",
            "kv_cache_update_mask",
            "encoder_output_embeds",
            "decoder_key_padding_mask"};
}

MLFeatureValue TextDecoderInput::featureValue(const std::string& name) const {
    if (name == "input_ids") return input_ids;
    if (name == "cache_length") return cache_length;
    if (name == "key_cache") return key_cache;
    if (name == "value_cache") return value_cache;
    if (name == "kv_cache_update_mask") return kv_cache_update_mask;
    if (name == "encoder_output_embeds") return encoder_output_embeds;
    if (name == "decoder_key_padding_mask") return decoder_key_padding_mask;
    return nullptr;
}

MelSpectrogramOutput MelSpectrogramOutput::fromValues(ArrayPointer melspectrogramFeatures) {
    return MelSpectrogramOutput(
        std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, MLFeatureValue>{
            {"melspectrogram_features", std::move(melspectrogramFeatures)}}));
}

AudioEncoderOutput AudioEncoderOutput::fromValues(ArrayPointer encoderOutputEmbeds) {
    return AudioEncoderOutput(std::make_shared<MLDictionaryFeatureProvider>(
        std::map<std::string, MLFeatureValue>{{"encoder_output_embeds", std::move(encoderOutputEmbeds)}}));
}

TextDecoderOutput TextDecoderOutput::fromValues(ArrayPointer logits, ArrayPointer keyCacheUpdates,
                                                ArrayPointer valueCacheUpdates) {
    return TextDecoderOutput(std::make_shared<MLDictionaryFeatureProvider>(
        std::map<std::string, MLFeatureValue>{{"logits", std::move(logits)},
                                              {"key_cache_updates", std::move(keyCacheUpdates)},
                                              {"value_cache_updates", std::move(valueCacheUpdates)}}));
}

} // namespace talvora::murmant
