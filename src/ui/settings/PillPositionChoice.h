#pragma once

#include "overlays/PillPosition.h"

#include <array>
#include <string>
#include <string_view>

namespace talvora {

// The floating pill's places as the position picker offers them: a three-by-three grid, each place
// with the name used for its caption, tooltip and accessible label.
struct PillPositionChoice {
    static constexpr std::array<std::array<PillPosition, 3>, 3> kRows{{
        {PillPosition::TopLeft, PillPosition::Top, PillPosition::TopRight},
        {PillPosition::Left, PillPosition::Center, PillPosition::Right},
        {PillPosition::BottomLeft, PillPosition::Bottom, PillPosition::BottomRight},
    }};

    // "Top left", "Top center", ..., "Bottom right".
    static std::string name(PillPosition position);
    // The caption under the grid for a stored value: a value that names no place reads as the bottom
    // centre, where the pill then sits.
    static std::string caption(std::string_view storedValue);
};

} // namespace talvora
