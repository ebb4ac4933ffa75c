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

// Turns one window's log-mel features into the encoder's embeddings.
class AudioEncoding {
public:
    virtual ~AudioEncoding() = default;
    virtual std::optional<int> embedSize() const = 0;
    // Null features are refused.
    virtual Result<ArrayPointer, Error> encodeFeatures(const ArrayPointer& features,
                                                       std::stop_token stop = {}) = 0;
};

// Runs the variant's "AudioEncoder" model.
class AudioEncoder : public AudioEncoding, public WhisperMLModel {
public:
    // Dimension 1 of the output "encoder_output_embeds".
    std::optional<int> embedSize() const override;
    // Dimension 3 of the output "encoder_output_embeds" (encoder frames).
    std::optional<int> sequenceLength() const;
    Result<ArrayPointer, Error> encodeFeatures(const ArrayPointer& features,
                                               std::stop_token stop = {}) override;
};

} // namespace talvora::murmant
