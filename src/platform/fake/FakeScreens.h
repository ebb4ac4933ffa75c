#pragma once

#include "platform/Screens.h"

namespace talvora {

// A scripted list of displays.
class FakeScreens : public Screens {
public:
    std::vector<ScreenInfo> list;

    std::vector<ScreenInfo> screens() const override { return list; }

    // A display of the given size at (x, y) whose visible frame loses `topBar` at the top and `dock`
    // at the bottom.
    static ScreenInfo make(std::int64_t displayNumber, double x, double y, double width, double height,
                           double topBar = 0, double dock = 0, bool holdsKeyWindow = false) {
        ScreenInfo s;
        s.displayNumber = displayNumber;
        s.name = "screen-" + std::to_string(displayNumber);
        s.frame = {x, y, width, height};
        s.visibleFrame = {x, y + topBar, width, height - topBar - dock};
        s.holdsKeyWindow = holdsKeyWindow;
        return s;
    }
};

} // namespace talvora
