#pragma once

#include <string>
#include <vector>

namespace talvora::murmant {

// The Whisper model sizes.
enum class ModelVariant {
    tiny,
    tinyEn,
    base,
    baseEn,
    small,
    smallEn,
    medium,
    mediumEn,
    large,
    largev2,
    largev3
};

// "tiny", "tiny.en", ..., "large-v3".
std::string description(ModelVariant variant);
// False exactly for the English-only variants.
bool isMultilingual(ModelVariant variant);
const std::vector<ModelVariant>& allModelVariants();

} // namespace talvora::murmant
