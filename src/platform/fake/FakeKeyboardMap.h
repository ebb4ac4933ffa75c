#pragma once

#include "platform/KeyboardMap.h"

namespace talvora {

// A keyboard map the test describes; unset reads as unreadable.
class FakeKeyboardMap : public KeyboardMap {
public:
    std::optional<KeyboardMapReading> reading;
    mutable int reads = 0;

    std::optional<KeyboardMapReading> read() const override {
        ++reads;
        return reading;
    }
};

} // namespace talvora
