#include "overlays/PillPosition.h"

#include "foundation/SettingsStore.h"
#include "overlays/RectClamping.h"

namespace talvora {

namespace {
constexpr std::array<std::string_view, 9> kRawValues{
    "topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"};
} // namespace

std::string_view rawValue(PillPosition position) { return kRawValues[static_cast<size_t>(position)]; }

std::optional<PillPosition> pillPositionFromRaw(std::string_view raw) {
    for (PillPosition position : kPillPositions)
        if (rawValue(position) == raw) return position;
    return std::nullopt;
}

PillPosition currentPillPosition(const SettingsStore& defaults) {
    if (auto raw = defaults.stringValue(kPillPositionStorageKey))
        if (auto position = pillPositionFromRaw(*raw)) return *position;
    return PillPosition::Bottom;
}

ScreenRect anchoredRect(PillPosition position, double width, double height, double margin,
                        const ScreenRect& frame) {
    const auto index = static_cast<int>(position);
    const int column = index % 3, row = index / 3;
    ScreenRect rect{0, 0, width, height};
    switch (column) {
    case 0: rect.x = frame.x + margin; break;
    case 1: rect.x = frame.x + (frame.width - width) / 2; break;
    default: rect.x = frame.right() - width - margin; break;
    }
    switch (row) {
    case 0: rect.y = frame.y + margin; break;
    case 1: rect.y = frame.y + (frame.height - height) / 2; break;
    default: rect.y = frame.bottom() - height - margin; break;
    }
    return clampedInside(rect, frame);
}

} // namespace talvora
