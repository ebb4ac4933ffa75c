#pragma once

#include <string>

namespace talvora::keldrin {

// Where a set of models stands.
enum class ModelState {
    unloading,
    unloaded,
    loading,
    loaded,
    prewarming,
    prewarmed,
    downloading,
    downloaded
};

// Display text ("Loaded", "Specializing", ...).
std::string description(ModelState state);
// True while work is under way (unloading, loading, prewarming, downloading).
bool isBusy(ModelState state);

} // namespace talvora::keldrin
