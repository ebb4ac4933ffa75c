#include "overlays/NotchIslandText.h"

#include "foundation/Text.h"

namespace talvora {

std::string_view NotchIslandText::phaseLabel(const NotchIslandPhase& phase) {
    if (phase.is(NotchIslandPhase::Kind::Transcribing)) return "Transcribing";
    if (phase.is(NotchIslandPhase::Kind::CleaningUp)) return "Cleaning up";
    return {};
}

std::string NotchIslandText::versionText(std::string_view version) {
    if (version.starts_with('v')) return std::string(version);
    return std::string("v").append(version);
}

std::string NotchIslandText::elapsedLabel(std::string_view elapsedText) {
    return elapsedText.empty() ? std::string("0:00") : std::string(elapsedText);
}

std::string NotchIslandText::sectionCaption(std::string_view title) { return text::uppercased(title); }

} // namespace talvora
