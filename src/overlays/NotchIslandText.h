#pragma once

#include "overlays/NotchIslandPhase.h"

#include <string>
#include <string_view>

namespace talvora {

// The words of the island.
struct NotchIslandText {
    // The resting island's name beside its glyph.
    static constexpr std::string_view productName = "Talvora";
    static constexpr std::string_view updateAvailable = "Update available";
    // An error whose message is blank.
    static constexpr std::string_view genericError = "Something went wrong";
    // The copy card's headline when no text field had the focus (the lost-accessibility headline is
    // the copy prompt's own).
    static constexpr std::string_view copyYourDictation = "Copy your dictation";
    static constexpr std::string_view recentSection = "Recent";
    static constexpr std::string_view quickActionsSection = "Quick actions";
    static constexpr std::string_view copyToolTip = "Copy";
    // What a screen reader calls the meeting's two buttons (the floating meeting panel's words).
    static constexpr std::string_view discardMeeting = "Discard recording";
    static constexpr std::string_view finishMeeting = "Finish and transcribe";

    // "Transcribing" or "Cleaning up" in those phases, nothing in the others.
    static std::string_view phaseLabel(const NotchIslandPhase& phase);
    // The version with a lower-case "v" in front, unless it already begins with one.
    static std::string versionText(std::string_view version);
    // The elapsed time as shown: the text, or "0:00" while there is none.
    static std::string elapsedLabel(std::string_view elapsedText);
    // A section's caption, in capitals.
    static std::string sectionCaption(std::string_view title);
};

} // namespace talvora
