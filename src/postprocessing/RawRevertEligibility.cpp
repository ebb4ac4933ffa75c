#include "postprocessing/RawRevertEligibility.h"

#include "foundation/Text.h"

namespace talvora {

std::optional<std::string> RawRevertEligibility::revertTarget(std::string_view rawTranscript,
                                                              std::string_view cleanedTranscript) {
    std::string_view raw = text::trimmed(rawTranscript);
    std::string_view cleaned = text::trimmed(cleanedTranscript);
    if (raw.empty() || cleaned.empty()) return std::nullopt;
    // Texts that differ only in how accented letters are encoded read the same: nothing to revert.
    if (raw == cleaned || text::precomposed(raw) == text::precomposed(cleaned)) return std::nullopt;
    return std::string(raw);
}

} // namespace talvora
