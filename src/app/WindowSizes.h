#pragma once

#include "platform/ApplicationShell.h"

namespace talvora {

// The size each window opens at, and the smallest it keeps a usable layout at, which it declares to the
// window manager. The minimums fit a tile a tiling desktop gives on a small screen (half of an 800-pixel
// wide one, say); the views stack, elide and scroll down to them.
struct WindowSize {
    double width = 0, height = 0;
    double minimumWidth = 0, minimumHeight = 0;
};

constexpr WindowSize windowSize(WindowContent content) {
    switch (content) {
    case WindowContent::Setup: return {520, 620, 380, 440};
    case WindowContent::Settings: return {860, 620, 390, 400};
    case WindowContent::Dashboard: return {960, 620, 360, 400};
    }
    return {};
}

} // namespace talvora
