#pragma once

#include "Murmant/Core/WhisperMLModel.h"

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLMultiArray.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace talvora::murmant {

using ArrayPointer = std::shared_ptr<MLMultiArray>;

// Turns one window of 16 kHz mono audio into log-mel features.
class FeatureExtracting {
public:
    virtual ~FeatureExtracting() = default;
    virtual std::optional<int> melCount() const = 0;
    virtual std::optional<int> windowSamples() const = 0;
    // The audio must be a one-dimensional 32-bit float array of windowSamples samples; null is refused.
    virtual Result<ArrayPointer, Error> logMelSpectrogram(const ArrayPointer& audio,
                                                          std::stop_token stop = {}) = 0;
};

// Runs the variant's "MelSpectrogram" model.
class FeatureExtractor : public FeatureExtracting, public WhisperMLModel {
public:
    // Dimension 1 of the output "melspectrogram_features".
    std::optional<int> melCount() const override;
    // Dimension 0 of the input "audio"; callers use 480,000 when it is absent.
    std::optional<int> windowSamples() const override;
    Result<ArrayPointer, Error> logMelSpectrogram(const ArrayPointer& audio,
                                                  std::stop_token stop = {}) override;
};

} // namespace talvora::murmant
