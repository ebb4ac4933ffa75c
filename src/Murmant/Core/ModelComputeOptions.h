#pragma once

#include "platform/ml/MLModel.h"

#include <optional>

namespace talvora::murmant {

// On which processing units each of the three models runs. Our runtime runs all of them on the CPU; the
// choice is carried for configuration and logs.
struct ModelComputeOptions {
    MLComputeUnits melCompute = MLComputeUnits::CpuAndGPU;
    MLComputeUnits audioEncoderCompute = MLComputeUnits::CpuAndNeuralEngine;
    MLComputeUnits textDecoderCompute = MLComputeUnits::CpuAndNeuralEngine;

    ModelComputeOptions() = default;
    // An absent encoder choice takes the default of the current platform (CPU and neural engine).
    ModelComputeOptions(MLComputeUnits mel, std::optional<MLComputeUnits> audioEncoder,
                        MLComputeUnits textDecoder)
        : melCompute(mel), audioEncoderCompute(audioEncoder.value_or(MLComputeUnits::CpuAndNeuralEngine)),
          textDecoderCompute(textDecoder) {}

    bool operator==(const ModelComputeOptions&) const = default;
};

} // namespace talvora::murmant
