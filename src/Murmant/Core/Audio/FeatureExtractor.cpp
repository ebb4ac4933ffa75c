#include "Murmant/Core/Audio/FeatureExtractor.h"

#include "Murmant/Core/ModelFeatureProviders.h"
#include "Murmant/Core/WhisperError.h"
#include "Murmant/Utilities/ModelUtilities.h"

#include "KeldrinCore/Logging.h"
#include "KeldrinCore/MLMultiArrayUtilities.h"

namespace talvora::murmant {

std::optional<int> FeatureExtractor::melCount() const {
    auto held = model();
    return ModelUtilities::getModelOutputDimension(held.get(), "melspectrogram_features", 1);
}

std::optional<int> FeatureExtractor::windowSamples() const {
    auto held = model();
    return ModelUtilities::getModelInputDimension(held.get(), "audio", 0);
}

Result<ArrayPointer, Error> FeatureExtractor::logMelSpectrogram(const ArrayPointer& audio,
                                                                std::stop_token stop) {
    if (!audio)
        return fail(WhisperError::audioProcessingFailed("FeatureExtractor input must be MLMultiArray"));
    auto held = model();
    if (!held) return fail(WhisperError::modelsUnavailable());
    if (stop.stop_requested()) return fail(Error::cancelled());

    const auto& signposter = keldrin::Logging::featureExtractorSignposter();
    auto interval = keldrin::Logging::beginSignpost("ExtractAudioFeatures", signposter);
    auto output = keldrin::predict(*held, MelSpectrogramInput(audio), stop);
    keldrin::Logging::endSignpost("ExtractAudioFeatures", interval, signposter);
    if (!output) return fail(output.error());
    ArrayPointer features = MelSpectrogramOutput(std::move(output).value()).melspectrogramFeatures();
    if (!features) {
        return fail(WhisperError::audioProcessingFailed(
            "FeatureExtractor output melspectrogram_features is missing"));
    }
    return features;
}

} // namespace talvora::murmant
