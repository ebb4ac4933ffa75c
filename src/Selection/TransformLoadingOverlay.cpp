#include "Selection/TransformLoadingOverlay.h"

#include "foundation/Text.h"
#include "overlays/OverlayScreen.h"

#include <algorithm>

namespace talvora {

TransformLoadingOverlay::TransformLoadingOverlay(Services services) : services_(std::move(services)) {}

TransformLoadingOverlay::~TransformLoadingOverlay() { dismissNow(); }

void TransformLoadingOverlay::showRunning(const std::string& title) {
    autoDismiss_.cancel();
    autoDismiss_ = {};
    state_.title = title;
    state_.phase = TransformOverlayState::Phase::Running;
    present();
}

void TransformLoadingOverlay::showResult(bool success, const std::string& message) {
    autoDismiss_.cancel();
    state_.message = message;
    state_.phase = TransformOverlayState::Phase::Result;
    state_.success = success;
    present();
    autoDismiss_ = services_.main.after(kResultSeconds, lifetime_.guard([this] {
        autoDismiss_ = {};
        dismissNow();
    }));
}

void TransformLoadingOverlay::dismissNow() {
    autoDismiss_.cancel();
    autoDismiss_ = {};
    if (!panel_) return;
    std::unique_ptr<TransformOverlayPanel> panel = std::move(panel_);
    panel->close();
}

double TransformLoadingOverlay::width(const TransformOverlayState& state) {
    const bool running = state.phase == TransformOverlayState::Phase::Running;
    const auto characters = static_cast<double>(text::characterCount(running ? state.title : state.message));
    return std::clamp(7 * characters + (running ? 84 : 68), 150.0, 360.0);
}

ScreenRect TransformLoadingOverlay::placement(double width, double height,
                                              const std::optional<ScreenInfo>& screen, OverlayStyle style) {
    if (!screen) return {0, 0, width, height};
    const ScreenRect& frame = screen->frame;
    double x = frame.x + frame.width / 2 - width / 2;
    if (screen->safeAreaTopInset > 0 && style == OverlayStyle::Notch) {
        const double topInset =
            std::max(screen->safeAreaTopInset, OverlayScreen::topEdge(*screen).menuBarHeight);
        return {x, frame.y + topInset + 6, width, height};
    }
    const ScreenRect& visible = screen->visibleFrame;
    x = std::max(x, visible.x + 8);
    x = std::min(x, visible.right() - width - 8);
    return {x, visible.y + 8, width, height};
}

void TransformLoadingOverlay::present() {
    const double w = width(state_);
    const ScreenRect frame =
        placement(w, kHeight, services_.targetScreen ? services_.targetScreen() : std::nullopt,
                  services_.style ? services_.style() : OverlayStyle::Pill);
    if (!panel_) {
        panel_ = services_.makePanel ? services_.makePanel() : nullptr;
        if (!panel_) return;
        panel_->setState(state_);
        panel_->setFrame(frame);
        panel_->setAlpha(0);
        panel_->orderFront();
        panel_->fadeIn(kFadeInSeconds);
        return;
    }
    panel_->setState(state_);
    panel_->animateFrame(frame, kMoveSeconds);
    panel_->setAlpha(1);
    panel_->orderFront();
}

} // namespace talvora
