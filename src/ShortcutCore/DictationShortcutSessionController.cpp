#include "ShortcutCore/DictationShortcutSessionController.h"

namespace talvora {

std::ostream& operator<<(std::ostream& out, const DictationShortcutAction& action) {
    switch (action.kind) {
    case DictationShortcutAction::Kind::Start: return out << "start(" << rawValue(action.mode) << ")";
    case DictationShortcutAction::Kind::Stop: return out << "stop";
    case DictationShortcutAction::Kind::SwitchedToToggle: return out << "switchedToToggle";
    }
    return out;
}

std::optional<DictationShortcutAction> DictationShortcutSessionController::handle(ShortcutEvent event,
                                                                                  bool isTranscribing) {
    if (event == ShortcutEvent::CopyAgainTriggered) return std::nullopt;

    if (!activeMode) {
        // While the previous dictation is still being transcribed, no shortcut starts a new one.
        if (isTranscribing) return std::nullopt;
        if (event == ShortcutEvent::HoldActivated) {
            activeMode = RecordingTriggerMode::Hold;
            toggleStopArmed = false;
            return DictationShortcutAction::start(RecordingTriggerMode::Hold);
        }
        if (event == ShortcutEvent::ToggleActivated) {
            activeMode = RecordingTriggerMode::Toggle;
            toggleStopArmed = false;
            return DictationShortcutAction::start(RecordingTriggerMode::Toggle);
        }
        return std::nullopt;
    }

    if (*activeMode == RecordingTriggerMode::Hold) {
        if (event == ShortcutEvent::HoldDeactivated) {
            reset();
            return DictationShortcutAction::stop();
        }
        if (event == ShortcutEvent::ToggleActivated) {
            activeMode = RecordingTriggerMode::Toggle;
            toggleStopArmed = false;
            return DictationShortcutAction::switchedToToggle();
        }
        return std::nullopt;
    }

    // Toggle mode ignores the hold shortcut; the first release arms the stop, the next press stops.
    if (event == ShortcutEvent::ToggleDeactivated) {
        toggleStopArmed = true;
        return std::nullopt;
    }
    if (event == ShortcutEvent::ToggleActivated && toggleStopArmed) {
        reset();
        return DictationShortcutAction::stop();
    }
    return std::nullopt;
}

} // namespace talvora
