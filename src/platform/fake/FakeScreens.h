#pragma once

#include "platform/Screens.h"

#include <string>
#include <utility>
#include <vector>

namespace talvora {

// A scripted list of displays. Changing `list` reports nothing by itself: a test calls
// notifyChanged() (or change()) where the desktop would report the change, on the test's main thread.
class FakeScreens : public Screens {
public:
    std::vector<ScreenInfo> list;

    std::vector<ScreenInfo> screens() const override { return list; }
    Connection observeChanges(std::function<void()> handler) const override {
        return changed_.connect(std::move(handler));
    }

    void notifyChanged() { changed_.emit(); }
    // The desktop's displays become `newList`, reported as one change.
    void change(std::vector<ScreenInfo> newList) {
        list = std::move(newList);
        notifyChanged();
    }
    size_t observerCount() const { return changed_.connectionCount(); }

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

private:
    mutable Signal<> changed_;
};

} // namespace talvora
