#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

// The actions the expanded island offers, in the order it lists them.
enum class NotchQuickAction { MeetingRecording, NewDictation, Dashboard, Transforms };

inline constexpr std::array<NotchQuickAction, 4> kAllNotchQuickActions{
    NotchQuickAction::MeetingRecording, NotchQuickAction::NewDictation, NotchQuickAction::Dashboard,
    NotchQuickAction::Transforms};

// "meetingRecording", "newDictation", "dashboard", "transforms".
std::string_view rawValue(NotchQuickAction action);
std::optional<NotchQuickAction> notchQuickActionFromRaw(std::string_view raw);
// The symbol and the title of the action's row.
std::string_view symbolName(NotchQuickAction action);
std::string_view title(NotchQuickAction action);

} // namespace talvora
