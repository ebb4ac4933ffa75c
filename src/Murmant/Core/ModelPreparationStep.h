#pragma once

#include <functional>
#include <optional>

namespace talvora::murmant {

// How far the preparation of a Whisper model has come: fetching files from the hub, converting a
// standard checkpoint into our model format (and checking the result), loading the models.
struct ModelPreparationStep {
    enum class Phase { Downloading, Converting, Loading };
    Phase phase = Phase::Downloading;
    std::optional<double> fraction; // 0...1 of this phase, absent when not measurable
};

// Called on the thread doing the work.
using ModelPreparationCallback = std::function<void(const ModelPreparationStep&)>;

} // namespace talvora::murmant
