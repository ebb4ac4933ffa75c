#include "ui/settings/PillPositionChoice.h"

namespace talvora {

std::string PillPositionChoice::name(PillPosition position) {
    switch (position) {
    case PillPosition::TopLeft: return "Top left";
    case PillPosition::Top: return "Top center";
    case PillPosition::TopRight: return "Top right";
    case PillPosition::Left: return "Middle left";
    case PillPosition::Center: return "Center";
    case PillPosition::Right: return "Middle right";
    case PillPosition::BottomLeft: return "Bottom left";
    case PillPosition::Bottom: return "Bottom center";
    case PillPosition::BottomRight: return "Bottom right";
    }
    return "Bottom center";
}

std::string PillPositionChoice::caption(std::string_view storedValue) {
    return name(pillPositionFromRaw(storedValue).value_or(PillPosition::Bottom));
}

} // namespace talvora
