#include "Murmant/Core/Audio/AudioEncoder.h"

#include "Murmant/Core/ModelFeatureProviders.h"
#include "Murmant/Core/WhisperError.h"
#include "Murmant/Utilities/ModelUtilities.h"

#include "KeldrinCore/Logging.h"
#include "KeldrinCore/MLMultiArrayUtilities.h"

namespace talvora::murmant {

std::optional<int> AudioEncoder::embedSize() const {
    auto held = model();
    return ModelUtilities::getModelOutputDimension(held.get(), "encoder_output_embeds", 1);
}

std::optional<int> AudioEncoder::sequenceLength() const {
    auto held = model();
    return ModelUtilities::getModelOutputDimension(held.get(), "encoder_output_embeds", 3);
}

Result<ArrayPointer, Error> AudioEncoder::encodeFeatures(const ArrayPointer& features, std::stop_token stop) {
    if (!features)
        return fail(WhisperError::audioProcessingFailed("AudioEncoder input must be MLMultiArray"));
    auto held = model();
    if (!held) return fail(WhisperError::modelsUnavailable());
    if (stop.stop_requested()) return fail(Error::cancelled());

    const auto& signposter = keldrin::Logging::audioEncodingSignposter();
    auto interval = keldrin::Logging::beginSignpost("EncodeAudio", signposter);
    auto output = keldrin::predict(*held, AudioEncoderInput(features), stop);
    keldrin::Logging::endSignpost("EncodeAudio", interval, signposter);
    if (!output) return fail(output.error());
    ArrayPointer embeddings = AudioEncoderOutput(std::move(output).value()).encoder_output_embeds();
    if (!embeddings)
        return fail(
            WhisperError::audioProcessingFailed("AudioEncoder output encoder_output_embeds is missing"));
    return embeddings;
}

} // namespace talvora::murmant
