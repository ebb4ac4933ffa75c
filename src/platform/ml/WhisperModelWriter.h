#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/CompiledModelDescription.h"
#include "platform/ml/SafeTensorsFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // The same parameters one at a time (in the same order, with the same values), so that only one tensor
    // is held at once; `visit` returns false to stop early.
    static void forEachRandomParameter(const WhisperDimensions& dimensions, std::uint64_t seed,
                                       const std::function<bool(const Tensor&)>& visit);
    struct ParameterShape {
        std::string name;
        std::vector<std::int64_t> shape;
    };
    // Every parameter a model of these dimensions has (our names), in the order above.
    static std::vector<ParameterShape> parameterShapes(const WhisperDimensions& dimensions);
    // A variant folder: MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc and TextDecoder.mlmodelc.
    static Result<void, Error> writeRandomVariant(const std::filesystem::path& folder,
                                                  const RandomOptions& options);

    // A checkpoint folder as published on the public model hub: config.json, generation_config.json,
    // preprocessor_config.json and model.safetensors under the hub's parameter names
    // ("model.encoder.layers.0.self_attn.q_proj.weight", ...), holding randomParameters(dimensions, seed)
    // in the dtype asked for (F32, F16 or BF16). The tokenizer files are not written. The parameters are
    // made and written one tensor at a time, so even the largest sizes need little memory.
    struct StandardCheckpointOptions {
        WhisperDimensions dimensions;
        std::uint64_t seed = 1;
        SafeTensorsFile::DType dtype = SafeTensorsFile::DType::F32;
        std::vector<std::pair<int, int>> alignmentHeads; // written to generation_config.json when given
        bool tiedProjection = true; // also writes "proj_out.weight", a copy of the token embedding
    };
    static Result<void, Error> writeStandardCheckpoint(const std::filesystem::path& folder,
                                                       const StandardCheckpointOptions& options);
    // Our parameter name as the hub's checkpoints spell it ("decoder.blocks.1.cross_attn.key.weight" ->
    // "model.decoder.layers.1.encoder_attn.k_proj.weight").
    static std::string standardParameterName(const std::string& name);

    // The real sizes (multilingual vocabularies): "tiny", "base", "small", "medium", "large-v3" or
    // "large-v3-turbo" (large-v3's encoder with four decoder layers).
    static bool dimensionsOf(const std::string& size, WhisperDimensions& out);
};

} // namespace talvora
