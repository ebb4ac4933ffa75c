#include "context/CopyPromptOverlayManager.h"

#include "foundation/Text.h"
#include "overlays/OverlayScreen.h"
#include "overlays/PillPosition.h"
#include "platform/Pasteboard.h"

#include <algorithm>

namespace talvora {

CopyPromptOverlayManager::CopyPromptOverlayManager(Services services) : services_(std::move(services)) {}

CopyPromptOverlayManager::~CopyPromptOverlayManager() {
    cancelFadeWork();
    if (panel_) panel_->close();
}

CopyPromptContent CopyPromptOverlayManager::makeContent(std::string text, CopyPromptReason reason,
                                                        const std::optional<CopyPromptApp>& app,
                                                        const std::string& note) {
    CopyPromptContent content;
    content.text = std::move(text);
    content.reason = reason;
    content.app = app;
    content.note = std::string(text::trimmed(note));
    content.onCopy = lifetime_.guard([this](const std::string& copied) {
        // Plain text only, with no markers: the user asked for this copy, so clipboard managers keep it.
        services_.pasteboard.writeString(copied, {});
        dismissAfterCopy();
    });
    content.onClose = lifetime_.guard([this] { dismiss(); });
    content.onRegrant = lifetime_.guard([this, reason] {
        auto handler = reason == CopyPromptReason::TypingNotAllowed ? onAllowTyping : onRegrantAccessibility;
        if (handler) handler();
    });
    content.onAlwaysPaste = lifetime_.guard([this](const CopyPromptApp& chosen) {
        if (auto handler = onAlwaysPasteInApp) handler(chosen);
    });
    return content;
}

void CopyPromptOverlayManager::show(const std::string& text, CopyPromptReason reason,
                                    const std::optional<CopyPromptApp>& app, const std::string& note) {
    const std::string_view trimmed = text::trimmed(text);
    if (trimmed.empty()) return;
    reason_ = reason;
    isClosingAfterCopy_ = false;
    cancelFadeWork();
    // Whatever fade is still running belongs to earlier content and must not close this one.
    ++fadeGeneration_;
    CopyPromptContent content = makeContent(std::string(trimmed), reason, app, note);

    if (panel_) {
        panel_->setContent(std::move(content));
        position(*panel_);
        // Replaced content shows at full opacity at once, without a new fade-in.
        panel_->setAlpha(1);
        panel_->orderFront();
        scheduleAutoFade();
        return;
    }

    auto panel = services_.makePanel();
    if (!panel) return;
    panel->onHoverChange = lifetime_.guard([this](bool inside) { handleHover(inside); });
    panel->setContent(std::move(content));
    position(*panel);
    panel->setAlpha(0);
    panel->orderFront();
    panel->animateAlpha(1, kFadeInSeconds, CopyPromptPanel::Curve::EaseOut);
    panel_ = std::move(panel);
    scheduleAutoFade();
}

void CopyPromptOverlayManager::position(CopyPromptPanel& panel) {
    const double height = std::clamp(panel.fittingHeight(), kMinimumHeight, kMaximumHeight);
    if (auto screen = OverlayScreen::target(services_.screens, services_.defaults)) {
        panel.setFrame(anchoredRect(currentPillPosition(services_.defaults), kPanelWidth, height,
                                    kScreenMargin, screen->visibleFrame));
    } else {
        // Nowhere to anchor it: it keeps its place and only takes the new size.
        panel.setContentSize(kPanelWidth, height);
    }
}

void CopyPromptOverlayManager::cancelFadeWork() {
    fadeWork_.cancel();
    fadeWork_ = {};
}

void CopyPromptOverlayManager::scheduleAutoFade() {
    if (isClosingAfterCopy_ || copyPromptStays(reason_)) return;
    cancelFadeWork();
    const auto outOfSight = [this] { return isOutOfSight && isOutOfSight(); };
    if (outOfSight()) {
        fadeWork_ = services_.main.after(kSightLookInterval, lifetime_.guard([this] { scheduleAutoFade(); }));
        return;
    }
    fadeWork_ = services_.main.after(kAutoFadeDelay, lifetime_.guard([this, outOfSight] {
        // Covered meanwhile: the whole wait again once the user can see it.
        if (outOfSight()) {
            scheduleAutoFade();
            return;
        }
        fadeOut();
    }));
}

void CopyPromptOverlayManager::fadeOut() {
    if (!panel_) return;
    const std::int64_t generation = ++fadeGeneration_;
    panel_->animateAlpha(0, kFadeOutSeconds, CopyPromptPanel::Curve::EaseInOut);
    // The fade itself cannot be called back; when it ends, it closes the prompt only if nothing
    // (a new show, the pointer, a dismissal) has happened since it began.
    services_.main.after(kFadeOutSeconds, lifetime_.guard([this, generation] {
        if (fadeGeneration_ == generation) dismiss();
    }));
}

void CopyPromptOverlayManager::dismissAfterCopy() {
    isClosingAfterCopy_ = true;
    cancelFadeWork();
    fadeWork_ = services_.main.after(kCopiedHoldSeconds, lifetime_.guard([this] { fadeOut(); }));
}

void CopyPromptOverlayManager::handleHover(bool inside) {
    if (isClosingAfterCopy_ || !panel_) return;
    if (!inside) {
        scheduleAutoFade();
        return;
    }
    cancelFadeWork();
    ++fadeGeneration_;
    panel_->animateAlpha(1, kHoverRestoreSeconds, CopyPromptPanel::Curve::Linear);
}

void CopyPromptOverlayManager::dismiss() {
    cancelFadeWork();
    reason_ = CopyPromptReason::NoEditableField;
    isClosingAfterCopy_ = false;
    // A fade still running ends after this; it must not close a prompt shown in the meantime.
    ++fadeGeneration_;
    if (auto panel = std::move(panel_)) panel->close();
}

} // namespace talvora
