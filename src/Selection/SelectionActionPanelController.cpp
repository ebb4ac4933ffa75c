#include "Selection/SelectionActionPanelController.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace talvora {

SelectionActionPanelController::SelectionActionPanelController(SelectionActionPanelModel::Services services,
                                                               const Screens& screens,
                                                               WindowFactory makeWindow)
    : services_(std::move(services)), screens_(screens), makeWindow_(std::move(makeWindow)) {}

SelectionActionPanelController::~SelectionActionPanelController() {
    if (window_) window_->orderOut();
    // The window goes first: its view still points at the model.
    window_.reset();
    model_.reset();
}

void SelectionActionPanelController::show(const SelectionContext& context, TextTranslating* translator,
                                          SelectionReplacing& replacer,
                                          std::optional<std::string> styleInstruction, ScreenPoint at,
                                          std::function<void()> onDismiss) {
    auto previous = std::exchange(model_, std::make_unique<SelectionActionPanelModel>(
                                              services_, context, translator, replacer,
                                              std::move(styleInstruction), std::move(onDismiss)));
    if (!window_) window_ = makeWindow_();
    window_->setContent(*model_);
    // The previous view may still be finishing the event that led here.
    if (previous) retire(nullptr, std::move(previous));

    window_->setFrame(placement(window_->fittingSize(), at, screens_.screens()));
    window_->setAlpha(0);
    window_->orderFront();
    window_->animateAlpha(1, kFadeInSeconds);
}

void SelectionActionPanelController::hide() {
    if (!window_) return;
    if (model_) model_->cancelInFlight();
    window_->orderOut();
    retire(std::move(window_), std::move(model_));
}

void SelectionActionPanelController::retire(std::unique_ptr<SelectionActionPanelWindow> window,
                                            std::unique_ptr<SelectionActionPanelModel> model) {
    // Boxed so the posted function stays copyable.
    auto box = std::make_shared<
        std::pair<std::unique_ptr<SelectionActionPanelWindow>, std::unique_ptr<SelectionActionPanelModel>>>(
        std::move(window), std::move(model));
    services_.scheduler.post([box] {
        box->first.reset();
        box->second.reset();
    });
}

ScreenRect SelectionActionPanelController::placement(SelectionActionPanelWindow::Size fitting,
                                                     ScreenPoint anchor,
                                                     const std::vector<ScreenInfo>& screens) {
    const double w = std::max(kWidth, fitting.width);
    const double h = std::max(kMinimumHeight, std::min(fitting.height, kMaximumHeight));

    const ScreenInfo* screen = nullptr;
    for (const auto& s : screens) {
        if (s.frame.contains(anchor.x, anchor.y)) {
            screen = &s;
            break;
        }
    }
    if (!screen) {
        for (const auto& s : screens) {
            if (s.holdsKeyWindow) {
                screen = &s;
                break;
            }
        }
    }
    if (!screen && !screens.empty()) screen = &screens.front();
    // Desktop coordinates grow downwards: "below the anchor" puts the panel's top edge at the anchor.
    if (!screen) return {anchor.x, anchor.y, w, h};

    const ScreenRect& v = screen->visibleFrame;
    double x = std::max(anchor.x, v.x + kMargin);
    double y;
    if (anchor.y + h <= v.bottom() - kMargin) {
        y = anchor.y;
    } else {
        // Above, its bottom edge 8 points over the anchor, unless that takes it within 8 points of the top.
        y = std::max(v.y + kMargin, anchor.y - kMargin - h);
    }
    x = std::min(x, v.right() - w - kMargin);
    y = std::min(y, v.bottom() - kMargin - h);
    y = std::max(y, v.y + kMargin);
    return {x, y, w, h};
}

} // namespace talvora
