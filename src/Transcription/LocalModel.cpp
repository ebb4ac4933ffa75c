#include "Transcription/LocalModel.h"

#include <functional>

namespace talvora {

std::string LocalModel::id() const { return std::string(rawValue(engine)) + "/" + variant; }

} // namespace talvora

namespace {
void combineLocalModelHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace

std::size_t std::hash<talvora::LocalModel>::operator()(const talvora::LocalModel& m) const noexcept {
    std::size_t seed = 0;
    combineLocalModelHash(seed, std::hash<int>{}(static_cast<int>(m.engine)));
    combineLocalModelHash(seed, std::hash<std::string>{}(m.variant));
    combineLocalModelHash(seed, std::hash<std::string>{}(m.personaTitle));
    combineLocalModelHash(seed, std::hash<std::string>{}(m.displayName));
    combineLocalModelHash(seed, std::hash<std::string>{}(m.summary));
    combineLocalModelHash(seed, std::hash<std::int64_t>{}(m.approximateBytes));
    combineLocalModelHash(seed, std::hash<bool>{}(m.requiresAppleSilicon));
    combineLocalModelHash(seed, std::hash<bool>{}(m.supportsStreaming));
    combineLocalModelHash(seed, std::hash<double>{}(m.streamingCadence));
    combineLocalModelHash(seed, std::hash<int>{}(m.speed));
    combineLocalModelHash(seed, std::hash<int>{}(m.accuracy));
    combineLocalModelHash(seed, std::hash<std::optional<std::string>>{}(m.installFolderName));
    return seed;
}
