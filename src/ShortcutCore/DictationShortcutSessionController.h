#pragma once

#include "ShortcutCore/RecordingTriggerMode.h"
#include "ShortcutCore/ShortcutMatcher.h"

#include <optional>
#include <ostream>

namespace talvora {

// What a shortcut edge means for the dictation.
struct DictationShortcutAction {
    enum class Kind { Start, Stop, SwitchedToToggle };
    Kind kind = Kind::Stop;
    RecordingTriggerMode mode = RecordingTriggerMode::Hold; // for Start

    static DictationShortcutAction start(RecordingTriggerMode mode) { return {Kind::Start, mode}; }
    static DictationShortcutAction stop() { return {Kind::Stop, RecordingTriggerMode::Hold}; }
    static DictationShortcutAction switchedToToggle() {
        return {Kind::SwitchedToToggle, RecordingTriggerMode::Hold};
    }

    bool operator==(const DictationShortcutAction&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DictationShortcutAction& action);

// The hold/toggle state machine of dictation shortcuts: starts a dictation in hold or toggle mode,
// stops it, or turns a running hold dictation hands-free. Knows nothing of recording or timers; the
// owner keeps both fields in step with dictations that start or end by other roads. Main thread only.
class DictationShortcutSessionController {
public:
    // The mode of the dictation the shortcuts started; nothing when idle.
    std::optional<RecordingTriggerMode> activeMode;
    // Toggle mode: the toggle shortcut was released once since the start, so its next press stops.
    bool toggleStopArmed = false;

    // Paste-again events are the owner's and give nothing here.
    std::optional<DictationShortcutAction> handle(ShortcutEvent event, bool isTranscribing);

    void reset() {
        activeMode.reset();
        toggleStopArmed = false;
    }
};

} // namespace talvora
