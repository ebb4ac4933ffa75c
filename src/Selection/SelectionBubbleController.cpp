#include "Selection/SelectionBubbleController.h"

#include <algorithm>

namespace talvora {

SelectionBubbleController::SelectionBubbleController(Scheduler& main, const Screens& screens,
                                                     PanelFactory makePanel)
    : main_(main), screens_(screens), makePanel_(std::move(makePanel)) {}

SelectionBubbleController::~SelectionBubbleController() {
    if (panel_) panel_->orderOut();
}

ScreenRect SelectionBubbleController::frameFor(ScreenPoint anchor, const std::vector<ScreenInfo>& screens) {
    ScreenRect frame{anchor.x, anchor.y - kDiameter / 2, kDiameter, kDiameter};
    if (screens.empty()) return frame;
    const auto holder = std::find_if(screens.begin(), screens.end(), [&](const ScreenInfo& s) {
        return s.frame.contains(anchor.x, anchor.y);
    });
    const ScreenRect& visible = (holder != screens.end() ? *holder : screens.front()).visibleFrame;
    // When the usable area is too small for both margins, the right edge and the top edge win (the
    // bubble never slides under a top panel).
    frame.x = std::max(frame.x, visible.x + kScreenMargin);
    frame.y = std::min(frame.y, visible.bottom() - kDiameter - kScreenMargin);
    frame.x = std::min(frame.x, visible.right() - kDiameter - kScreenMargin);
    frame.y = std::max(frame.y, visible.y + kScreenMargin);
    return frame;
}

void SelectionBubbleController::show(ScreenPoint anchor, std::function<void()> onOpen) {
    if (!panel_) {
        panel_ = spare_ ? std::move(spare_) : (makePanel_ ? makePanel_() : nullptr);
        if (!panel_) return;
    }
    panel_->setContent(kDiameter, std::move(onOpen));
    panel_->setFrame(frameFor(anchor, screens_.screens()));
    panel_->setAlpha(0);
    panel_->orderFront();
    panel_->animateAlpha(1, kFadeInSeconds);
}

void SelectionBubbleController::hide() {
    if (!panel_) return;
    panel_->orderOut();
    // The window may be hidden from inside its own click: it is destroyed once that has returned.
    std::shared_ptr<SelectionBubblePanel> old(std::move(panel_));
    main_.post([old] {});
    if (prepared_) main_.post(lifetime_.guard([this] { prepare(); }));
}

void SelectionBubbleController::prepare() {
    prepared_ = true;
    if (!spare_ && makePanel_) spare_ = makePanel_();
}

} // namespace talvora
