#include "overlays/NotchQuickAction.h"

namespace talvora {

std::string_view rawValue(NotchQuickAction action) {
    switch (action) {
    case NotchQuickAction::MeetingRecording: return "meetingRecording";
    case NotchQuickAction::NewDictation: return "newDictation";
    case NotchQuickAction::Dashboard: return "dashboard";
    case NotchQuickAction::Transforms: return "transforms";
    }
    return "newDictation";
}

std::optional<NotchQuickAction> notchQuickActionFromRaw(std::string_view raw) {
    for (NotchQuickAction action : kAllNotchQuickActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

std::string_view symbolName(NotchQuickAction action) {
    switch (action) {
    case NotchQuickAction::MeetingRecording: return "record.circle";
    case NotchQuickAction::NewDictation: return "mic";
    case NotchQuickAction::Dashboard: return "square.grid.2x2";
    case NotchQuickAction::Transforms: return "wand.and.stars";
    }
    return "mic";
}

std::string_view title(NotchQuickAction action) {
    switch (action) {
    case NotchQuickAction::MeetingRecording: return "Start / Stop Meeting";
    case NotchQuickAction::NewDictation: return "New Dictation";
    case NotchQuickAction::Dashboard: return "Open Dashboard";
    case NotchQuickAction::Transforms: return "Transforms / Snippets";
    }
    return "New Dictation";
}

} // namespace talvora
