#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/CompiledModelDescription.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvora {

// Writes variant folders in our compiled-model format (see CompiledModelDescription.h): used by the
// tests and the benchmark to make models with random weights, and by anyone building models in C++.
// The command-line tools in tools/ write the same format from Python.
class WhisperModelWriter {
public:
    struct Tensor {
        std::string name;
        std::vector<std::int64_t> shape;
        std::vector<float> values;
    };

    // One safetensors file; F16 when `half`, else F32. Names are written in the given order.
    static Result<void, Error> writeSafeTensors(const std::filesystem::path& path,
                                                const std::vector<Tensor>& tensors, bool half);
    // "<folder>/model.json" for the kind, with the features the kind has for those dimensions.
    static Result<void, Error> writeDescription(const std::filesystem::path& folder, CompiledModelKind kind,
                                                const WhisperDimensions& dimensions, int cacheLength,
                                                const std::vector<std::pair<int, int>>& alignmentHeads);

    struct RandomOptions {
        WhisperDimensions dimensions;
        int cacheLength = 224;
        std::vector<std::pair<int, int>> alignmentHeads;
        bool halfWeights = true;
        std::uint64_t seed = 1;
    };
    // The full parameter set of a Whisper model, random (fixed by the seed) with a realistic scale.
    static std::vector<Tensor> randomParameters(const WhisperDimensions& dimensions, std::uint64_t seed);
    // A variant folder: MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc and TextDecoder.mlmodelc.
    static Result<void, Error> writeRandomVariant(const std::filesystem::path& folder,
                                                  const RandomOptions& options);

    // The real sizes (n_vocab 51865, multilingual); "tiny", "base", "small", "medium" or "large-v3".
    static bool dimensionsOf(const std::string& size, WhisperDimensions& out);
};

} // namespace talvora
