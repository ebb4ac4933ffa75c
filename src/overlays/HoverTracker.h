#pragma once

#include <functional>

namespace talvora {

// Turns the pointer reports of an overlay (enter and leave events, or "inside" tests on each move,
// repeated and in any order) into one call of `onHoverChange` per real change: true when the
// pointer comes over the overlay, false when it leaves.
class HoverTracker {
public:
    std::function<void(bool inside)> onHoverChange;

    void update(bool inside);
    // New content under the pointer: it starts outside, so a pointer already resting on the overlay
    // is reported again with the next `update(true)`. Reports nothing itself.
    void restart() { inside_ = false; }
    bool isInside() const { return inside_; }

private:
    bool inside_ = false;
};

} // namespace talvora
