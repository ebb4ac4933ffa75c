#pragma once

#include "platform/Screens.h"

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

class SettingsStore;

// Where the floating overlays sit on their display: one of nine anchors.
enum class PillPosition { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

inline constexpr std::array kPillPositions{
    PillPosition::TopLeft,    PillPosition::Top,    PillPosition::TopRight,
    PillPosition::Left,       PillPosition::Center, PillPosition::Right,
    PillPosition::BottomLeft, PillPosition::Bottom, PillPosition::BottomRight};

inline constexpr const char* kPillPositionStorageKey = "pill_position";

// The stored names: "topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom",
// "bottomRight".
std::string_view rawValue(PillPosition position);
std::optional<PillPosition> pillPositionFromRaw(std::string_view raw);

// The user's choice; an absent or unknown value is the bottom centre.
PillPosition currentPillPosition(const SettingsStore& defaults);

// A rectangle of the given size placed in `frame` at the anchor, `margin` away from the edges it is
// anchored to (the middle row and column are centred), then moved as needed to lie inside the frame.
ScreenRect anchoredRect(PillPosition position, double width, double height, double margin,
                        const ScreenRect& frame);

} // namespace talvora
