#include "Transcription/LocalModel.h"

#include <functional>

namespace talvora {

std::string LocalModel::id() const { return std::string(rawValue(engine)) + "/" + variant; }

} // namespace talvora

namespace {
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace

std::size_t std::hash<talvora::LocalModel>::operator()(const talvora::LocalModel& m) const noexcept {
    std::size_t seed = 0;
    combine(seed, std::hash<int>{}(static_cast<int>(m.engine)));
    combine(seed, std::hash<std::string>{}(m.variant));
    combine(seed, std::hash<std::string>{}(m.personaTitle));
    combine(seed, std::hash<std::string>{}(m.displayName));
    combine(seed, std::hash<std::string>{}(m.summary));
    combine(seed, std::hash<std::int64_t>{}(m.approximateBytes));
    combine(seed, std::hash<bool>{}(m.requiresAppleSilicon));
    combine(seed, std::hash<bool>{}(m.supportsStreaming));
    combine(seed, std::hash<double>{}(m.streamingCadence));
    combine(seed, std::hash<int>{}(m.speed));
    combine(seed, std::hash<int>{}(m.accuracy));
    combine(seed, std::hash<std::optional<std::string>>{}(m.installFolderName));
    return seed;
}
