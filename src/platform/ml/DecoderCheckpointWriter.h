#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/DecoderModel.h"
#include "platform/ml/SafeTensorsFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvora {

// Writes decoder-only checkpoints in the model hub's layout (config.json, model.safetensors or shards with
// model.safetensors.index.json) with random weights: the tests and the benchmark make their models with
// it. The values are made and written one tensor at a time, so large sizes need little memory.
class DecoderCheckpointWriter {
public:
    struct Parameter {
        std::string name;
        std::vector<std::int64_t> shape;
        SafeTensorsFile::DType dtype = SafeTensorsFile::DType::F16;
    };

    struct Options {
        DecoderConfig config; // modelType "qwen2" or "llama"; for llama, qkvBias means attention_bias
        SafeTensorsFile::DType dtype = SafeTensorsFile::DType::F16; // F16, BF16 or F32
        int shards = 1;                                             // more: an index and that many files
        std::uint64_t seed = 1;
        // Sees every parameter before it is written: may change its shape or dtype, or return false to leave
        // it out.
        std::function<bool(Parameter&)> edit;
        // Sees every parameter's values once they are drawn and may change them (outliers, say).
        std::function<void(const Parameter&, std::vector<float>&)> values;
    };

    // Every parameter a model of this configuration has, in the checkpoint's names.
    static std::vector<Parameter> parameters(const DecoderConfig& config);
    static std::string configJson(const DecoderConfig& config);
    static Result<void, Error> write(const std::filesystem::path& folder, const Options& options);
};

} // namespace talvora
