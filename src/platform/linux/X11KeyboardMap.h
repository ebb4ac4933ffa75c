#pragma once

#include "platform/KeyboardMap.h"

#include <string>

namespace talvora {

// The X server's keyboard map, read through the keyboard extension on a connection of its own for each
// reading (it is read rarely: when the first shortcuts are chosen).
class X11KeyboardMap final : public KeyboardMap {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11KeyboardMap(std::string displayName = {}) : displayName_(std::move(displayName)) {}

    std::optional<KeyboardMapReading> read() const override;

private:
    std::string displayName_;
};

} // namespace talvora
