#pragma once

#include "Selection/SelectionBubblePanel.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"

#include <functional>
#include <memory>

namespace talvora {

// Shows the small round rewrite button beside freshly selected text. Each show builds a fresh view in
// the bubble's window (a new window on the first show after a hide; a hidden window is never used
// again), places it beside the anchor inside the usable area of the anchor's screen, and fades it in
// while the view pops in. Once prepared, the next window is always made ahead, after each hide, because
// making one takes longer than the bubble may. Main thread only.
class SelectionBubbleController final : public SelectionBubblePresenting {
public:
    static constexpr double kDiameter = 28;
    static constexpr double kFadeInSeconds = 0.12;
    // Distance kept from the edges of the screen's usable area.
    static constexpr double kScreenMargin = 4;

    using PanelFactory = std::function<std::unique_ptr<SelectionBubblePanel>()>;

    SelectionBubbleController(Scheduler& main, const Screens& screens, PanelFactory makePanel);
    ~SelectionBubbleController() override;
    SelectionBubbleController(const SelectionBubbleController&) = delete;
    SelectionBubbleController& operator=(const SelectionBubbleController&) = delete;

    void show(ScreenPoint anchor, std::function<void()> onOpen) override;
    // Takes the window off the screen at once; it is destroyed on the next pass of the main loop.
    void hide() override;
    bool isShown() const override { return panel_ != nullptr; }
    // Makes the window of the next bubble now (a fresh one, never shown before), unless one is ready.
    // Done again after each hide.
    void prepare() override;

    // The bubble's frame for an anchor: left edge at the anchor, vertically centred on it, moved into the
    // usable area of the screen that holds the anchor (else the first screen); unchanged with no screen.
    static ScreenRect frameFor(ScreenPoint anchor, const std::vector<ScreenInfo>& screens);

    SelectionBubblePanel* panel() const { return panel_.get(); }

private:
    Scheduler& main_;
    const Screens& screens_;
    PanelFactory makePanel_;
    std::unique_ptr<SelectionBubblePanel> panel_;
    std::unique_ptr<SelectionBubblePanel> spare_;
    bool prepared_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
