#include "overlays/NotchIslandManager.h"

#include "Meetings/FeatureCoordinator.h"
#include "app/AppNotifications.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "overlays/NotchIslandText.h"
#include "overlays/OverlayScreen.h"
#include "overlays/OverlayStyle.h"
#include "overlays/OverlayTime.h"

#include <algorithm>

namespace talvora {

using Kind = NotchIslandPhase::Kind;

NotchIslandManager::NotchIslandManager(Services services)
    : services_(std::move(services)), color_(currentNotchColor(services_.defaults)),
      cursorMonitor_(services_.pointer) {
    model_.variant.setSilently(currentNotchIslandVariant(services_.defaults));
    installModelFunctions();
    model_.color.set(rgb(color_));
    // The pointer's reports are handled on a later turn of the main loop, so they never run inside a
    // render that moved the watched area.
    cursorMonitor_.onInsideChange = [this](bool inside) {
        services_.main.post(lifetime_.guard([this, inside] { handlePointerInside(inside); }));
    };
    cursorMonitor_.onClickOutside = [this] {
        services_.main.post(lifetime_.guard([this] { setExpanded(false); }));
    };
    // For the life of the controller: a display added, removed or resized, or the top band changing,
    // re-places an island that is on screen.
    screensChanged_ =
        services_.screens.observeChanges(lifetime_.guard([this] { screenParametersChanged(); }));
}

NotchIslandManager::~NotchIslandManager() {
    for (Cancellable* work : {&collapseWork_, &expandCollapseWork_, &copyFadeWork_, &settleWork_,
                              &errorDismissWork_, &elapsedTimer_})
        work->cancel();
    cursorMonitor_.stop();
    if (panel_) panel_->close();
}

void NotchIslandManager::installModelFunctions() {
    model_.onAction = lifetime_.guard([this](NotchQuickAction action) { perform(action); });
    model_.keybindHint = [this,
                          alive = lifetime_.token()](NotchQuickAction action) -> std::optional<std::string> {
        if (alive.expired() || !keybindHintProvider) return std::nullopt;
        return keybindHintProvider(action);
    };
    model_.onStripTap = lifetime_.guard([this] { stripTapped(); });
    model_.onDiscardTap = lifetime_.guard([this] { discardPressed(); });
    model_.onFinishTap = lifetime_.guard([this] { finishPressed(); });
    model_.onRegrantTap = lifetime_.guard([this] {
        auto handler = model_.copyReason() == CopyPromptReason::TypingNotAllowed ? onAllowTyping
                                                                                 : onRegrantAccessibility;
        if (handler) handler();
    });
    model_.onCopyTap = lifetime_.guard([this] { copyPressed(); });
    model_.onAlwaysPasteTap = lifetime_.guard([this](const CopyPromptApp& app) {
        if (auto handler = onAlwaysPasteInApp) handler(app);
    });
}

bool NotchIslandManager::isNotchStyle() const {
    return currentOverlayStyle(services_.defaults) == OverlayStyle::Notch;
}

std::optional<ScreenInfo> NotchIslandManager::targetScreen() const {
    return OverlayScreen::target(services_.screens, services_.defaults);
}

// ---- Phases ----

void NotchIslandManager::setPhase(NotchIslandPhase phase) {
    cancel(errorDismissWork_);
    if (!(phase == model_.phase())) {
        cancel(expandCollapseWork_);
        assign(model_.expanded, false);
    }
    const bool timed = phase.is(Kind::Dictating) || phase.is(Kind::MeetingRecording);
    model_.phase.set(std::move(phase));
    if (timed)
        startElapsedTimer();
    else
        stopElapsedTimer();
}

void NotchIslandManager::showDictating(std::function<float()> levelProvider, bool canFinish) {
    if (!isNotchStyle()) return;
    cancelCopyFade();
    assign(model_.copyText, std::string());
    model_.levelProvider = std::move(levelProvider);
    assign(model_.canFinish, canFinish);
    model_.livePreviewEnabled = services_.defaults.boolValue(livePreviewStorageKey).value_or(false);
    assign(model_.liveText, std::string());
    dictationStart_ = services_.main.now();
    const bool fromIdle = model_.phase().is(Kind::Idle);
    const bool hadPanel = panel_ != nullptr;
    if (!fromIdle) {
        setPhase(NotchIslandPhase::dictating());
        render(true);
        return;
    }
    // From rest the island takes its recording shape at once and fades in, rather than growing.
    model_.animationsDisabled = true;
    setPhase(NotchIslandPhase::dictating());
    model_.animationsDisabled = false;
    render(false);
    if (hadPanel && panel_) {
        panel_->setAlpha(0);
        panel_->animateAlpha(1, dictationFadeInSeconds, IslandPanel::Curve::EaseOut);
    }
}

void NotchIslandManager::updateLiveTranscript(const std::string& text) {
    if (!isNotchStyle()) return;
    if (!model_.livePreviewEnabled || !model_.phase().is(Kind::Dictating)) return;
    if (model_.liveText() != text) model_.liveText.set(text);
}

void NotchIslandManager::showTranscribing() {
    if (!isNotchStyle()) return;
    cancelCopyFade();
    model_.levelProvider = nullptr;
    assign(model_.copyText, std::string());
    setPhase(NotchIslandPhase::transcribing());
    render(true);
}

void NotchIslandManager::showCleaningUp() {
    if (!isNotchStyle()) return;
    cancelCopyFade();
    model_.levelProvider = nullptr;
    assign(model_.copyText, std::string());
    setPhase(NotchIslandPhase::cleaningUp());
    render(true);
}

void NotchIslandManager::showError(const std::string& message) {
    showBanner(message, false, errorDismissSeconds);
}

void NotchIslandManager::showNotice(const std::string& message, double seconds) {
    showBanner(message, true, seconds);
}

void NotchIslandManager::showBanner(const std::string& message, bool wraps, double seconds) {
    if (!isNotchStyle()) return;
    cancelCopyFade();
    model_.levelProvider = nullptr;
    assign(model_.copyText, std::string());
    std::string shown(text::trimmed(message));
    if (shown.empty()) shown = NotchIslandText::genericError;
    assign(model_.messageWraps, wraps);
    setPhase(NotchIslandPhase::error(std::move(shown)));
    render(true);
    scheduleErrorDismiss(seconds);
}

void NotchIslandManager::showCopyPrompt(const std::string& text, CopyPromptReason reason,
                                        const std::optional<CopyPromptApp>& app, const std::string& note) {
    if (!isNotchStyle()) return;
    model_.levelProvider = nullptr;
    std::string shown(text::trimmed(text));
    if (shown.empty()) {
        endDictation();
        return;
    }
    // A card that is already fading must not end this one when its fade finishes.
    cancelCopyFade();
    assign(model_.copyText, std::move(shown));
    assign(model_.copyReason, reason);
    assign(model_.copyApp, app);
    assign(model_.copyNote, std::string(text::trimmed(note)));
    isClosingAfterCopy_ = false;
    setPhase(NotchIslandPhase::copyPrompt());
    render(true);
    if (!model_.hovering()) scheduleCopyFade();
}

void NotchIslandManager::showUpdateAvailable(const std::string& version) {
    if (!isNotchStyle()) return;
    cancelCopyFade();
    model_.levelProvider = nullptr;
    assign(model_.copyText, std::string());
    setPhase(NotchIslandPhase::updateAvailable(version));
    render(true);
}

void NotchIslandManager::endDictation() {
    cancelCopyFade();
    model_.levelProvider = nullptr;
    assign(model_.copyText, std::string());
    assign(model_.copyReason, CopyPromptReason::NoEditableField);
    assign(model_.copyApp, std::optional<CopyPromptApp>());
    assign(model_.liveText, std::string());
    model_.livePreviewEnabled = false;
    setPhase(NotchIslandPhase::idle());
    render(true);
}

void NotchIslandManager::showMeetingRecording(std::function<double()> elapsedProvider,
                                              std::function<float()> levelProvider,
                                              std::function<void()> onFinish,
                                              std::function<void()> onDiscard) {
    if (!isNotchStyle()) return;
    cancelCopyFade();
    assign(model_.copyText, std::string());
    model_.levelProvider = std::move(levelProvider);
    meetingElapsedProvider_ = std::move(elapsedProvider);
    meetingOnFinish_ = std::move(onFinish);
    meetingOnDiscard_ = std::move(onDiscard);
    setPhase(NotchIslandPhase::meetingRecording());
    render(true);
}

void NotchIslandManager::endMeetingRecording() {
    meetingElapsedProvider_ = nullptr;
    meetingOnFinish_ = nullptr;
    meetingOnDiscard_ = nullptr;
    if (!model_.phase().is(Kind::MeetingRecording)) return;
    model_.levelProvider = nullptr;
    setPhase(NotchIslandPhase::idle());
    render(true);
}

void NotchIslandManager::start() {
    if (!isNotchStyle()) {
        teardown();
        return;
    }
    cancelCopyFade();
    model_.levelProvider = nullptr;
    assign(model_.copyText, std::string());
    dictationStart_.reset();
    setPhase(NotchIslandPhase::idle());
    render(false);
}

void NotchIslandManager::teardown() {
    cursorMonitor_.stop();
    pointerInside_ = false;
    for (Cancellable* work :
         {&collapseWork_, &expandCollapseWork_, &copyFadeWork_, &settleWork_, &errorDismissWork_})
        cancel(*work);
    // A fade still running belongs to the window going away: its end must not show the island again.
    ++copyFadeGeneration_;
    ++pillIdleFadeGeneration_;
    cancel(elapsedTimer_);
    dictationStart_.reset();
    meetingElapsedProvider_ = nullptr;
    meetingOnFinish_ = nullptr;
    meetingOnDiscard_ = nullptr;
    assign(model_.hovering, false);
    assign(model_.expanded, false);
    if (auto panel = std::move(panel_)) panel->close();
}

void NotchIslandManager::refreshSettings() {
    color_ = currentNotchColor(services_.defaults);
    assign(model_.color, rgb(color_));
    if (!isNotchStyle())
        teardown();
    else if (panel_)
        render(true);
    else
        start();
}

// The island is placed again, without animation, when it is on screen.
void NotchIslandManager::screenParametersChanged() {
    if (panel_) render(false);
}

// ---- Window ----

IslandLayoutInput NotchIslandManager::layoutInput() const {
    return IslandGeometry::layoutInput(model_, services_.measureErrorText);
}

IslandSize NotchIslandManager::islandSize() const { return IslandGeometry::islandSize(layoutInput()); }

ScreenRect NotchIslandManager::panelFrame(const ScreenInfo& screen) const {
    const IslandLayoutInput in = layoutInput();
    const IslandSize size = IslandGeometry::islandSize(in);
    const double m = IslandGeometry::hasPanelMargin(in) ? IslandGeometry::panelMargin : 0;
    const double midX = screen.frame.x + screen.frame.width / 2;
    const double width = size.width + 2 * m;
    return {midX - width / 2, screen.frame.y, width, size.height + m};
}

ScreenRect NotchIslandManager::islandScreenRect(const ScreenInfo& screen) const {
    const IslandSize size = islandSize();
    const double midX = screen.frame.x + screen.frame.width / 2;
    // Reaches 2 above the display's top edge, so a pointer pushed against the top counts as inside.
    return {midX - size.width / 2, screen.frame.y - 2, size.width, size.height + 2};
}

void NotchIslandManager::render(bool animated) {
    if (!isNotchStyle()) {
        teardown();
        return;
    }
    assign(model_.variant, currentNotchIslandVariant(services_.defaults));
    if (model_.variant() == NotchIslandVariant::DropdownPill && model_.phase().is(Kind::Idle)) {
        // The dropdown pill is not shown at rest.
        fadeOutPillForIdle(animated);
        return;
    }
    ++pillIdleFadeGeneration_;
    const auto screen = targetScreen();
    if (!screen) return;
    const OverlayScreen::TopEdge edge = OverlayScreen::topEdge(*screen);
    if (model_.variant() == NotchIslandVariant::Minimalist && model_.phase().is(Kind::Idle) &&
        !(edge.hasNotch && edge.notchWidth > 0)) {
        // The minimalist band at rest only blends into a camera housing: without one it would be a
        // black band over the title bars below, and neither the pointer nor a click does anything there.
        fadeOutPillForIdle(animated);
        return;
    }
    assign(model_.hasNotch, edge.hasNotch);
    assign(model_.menuBarHeight, edge.menuBarHeight);
    assign(model_.notchWidth, edge.notchWidth);
    assign(model_.color, rgb(color_));

    const ScreenRect frame = panelFrame(*screen);
    if (panel_) {
        panel_->setIgnoresMouseEvents(!pointerInside_);
        applyPanelFrame(frame, animated);
        panel_->setAlpha(1);
        panel_->orderFront();
    } else {
        auto panel = services_.makePanel ? services_.makePanel() : nullptr;
        if (!panel) return;
        panel_ = std::move(panel);
        panel_->mountContent(model_);
        panel_->setIgnoresMouseEvents(!pointerInside_);
        panel_->setFrame(frame);
        panel_->setAlpha(0);
        panel_->orderFront();
        panel_->animateAlpha(1, newPanelFadeSeconds, IslandPanel::Curve::EaseOut);
    }
    cursorMonitor_.setRect(islandScreenRect(*screen));
    cursorMonitor_.start();
}

void NotchIslandManager::applyPanelFrame(const ScreenRect& target, bool animated) {
    cancel(settleWork_);
    const ScreenRect current = panel_->frame();
    if (!animated || current == target) {
        panel_->setFrame(target);
        return;
    }
    // Large enough for the island's size before and after, so the view can animate between them; the
    // window is brought down to its final size once the view's motion is over.
    const double width = std::max(current.width, target.width);
    const double height = std::max(current.height, target.height);
    const ScreenRect roomy{target.x + target.width / 2 - width / 2, target.y, width, height};
    panel_->setFrame(roomy);
    if (roomy == target) return;
    settleWork_ = services_.main.after(panelSettleDelay, lifetime_.guard([this] {
        settleWork_ = {};
        if (!panel_) return;
        if (const auto screen = targetScreen()) panel_->setFrame(panelFrame(*screen));
    }));
}

void NotchIslandManager::fadeOutPillForIdle(bool animated) {
    if (!panel_ || !animated) {
        teardown();
        return;
    }
    cursorMonitor_.stop();
    pointerInside_ = false;
    panel_->setIgnoresMouseEvents(true);
    assign(model_.hovering, false);
    const std::uint64_t generation = ++pillIdleFadeGeneration_;
    panel_->animateAlpha(0, pillIdleFadeSeconds, IslandPanel::Curve::EaseIn);
    services_.main.after(pillIdleFadeSeconds, lifetime_.guard([this, generation] {
        // A render since then keeps the window.
        if (pillIdleFadeGeneration_ == generation) teardown();
    }));
}

// ---- Copy card ----

void NotchIslandManager::cancelCopyFade() {
    cancel(copyFadeWork_);
    ++copyFadeGeneration_;
    isClosingAfterCopy_ = false;
    if (panel_) panel_->setAlpha(1);
}

void NotchIslandManager::scheduleCopyFade() {
    if (isClosingAfterCopy_ || copyPromptStays(model_.copyReason())) return;
    copyFadeWork_.cancel();
    const auto outOfSight = [this] { return isOutOfSight && isOutOfSight(); };
    if (outOfSight()) {
        copyFadeWork_ = services_.main.after(sightLookInterval, lifetime_.guard([this] {
            if (model_.phase().is(Kind::CopyPrompt) && !model_.hovering()) scheduleCopyFade();
        }));
        return;
    }
    copyFadeWork_ = services_.main.after(copyFadeDelay, lifetime_.guard([this, outOfSight] {
        // Covered meanwhile: the whole wait again once the user can see it.
        if (outOfSight()) {
            scheduleCopyFade();
            return;
        }
        fadeCopyOut(false);
    }));
}

void NotchIslandManager::copyPressed() {
    if (!model_.phase().is(Kind::CopyPrompt)) return;
    isClosingAfterCopy_ = true;
    copyFadeWork_.cancel();
    copyFadeWork_ = services_.main.after(closeAfterCopyDelay, lifetime_.guard([this] { fadeCopyOut(true); }));
}

void NotchIslandManager::fadeCopyOut(bool ignoringHover) {
    if (!model_.phase().is(Kind::CopyPrompt)) return;
    if (!ignoringHover && model_.hovering()) return;
    if (!panel_) return;
    const std::uint64_t generation = ++copyFadeGeneration_;
    panel_->animateAlpha(0, copyFadeSeconds, IslandPanel::Curve::EaseInOut);
    services_.main.after(copyFadeSeconds, lifetime_.guard([this, generation, ignoringHover] {
        if (copyFadeGeneration_ != generation || !model_.phase().is(Kind::CopyPrompt)) return;
        if (ignoringHover || !model_.hovering()) endDictation();
    }));
}

// ---- Error banner ----

void NotchIslandManager::scheduleErrorDismiss(double seconds) {
    errorDismissWork_.cancel();
    errorDismissWork_ = services_.main.after(seconds, lifetime_.guard([this] {
        errorDismissWork_ = {};
        if (!model_.phase().is(Kind::Error)) return;
        setPhase(NotchIslandPhase::idle());
        render(true);
    }));
}

// ---- Elapsed time ----

void NotchIslandManager::startElapsedTimer() {
    elapsedTimer_.cancel();
    updateElapsedText();
    elapsedTimer_ =
        services_.main.every(elapsedTickSeconds, lifetime_.guard([this] { updateElapsedText(); }));
}

void NotchIslandManager::stopElapsedTimer() {
    cancel(elapsedTimer_);
    assign(model_.elapsedText, std::string());
}

void NotchIslandManager::updateElapsedText() {
    double seconds = 0;
    if (model_.phase().is(Kind::Dictating))
        seconds = dictationStart_ ? services_.main.now() - *dictationStart_ : 0;
    else if (model_.phase().is(Kind::MeetingRecording))
        seconds = meetingElapsedProvider_ ? meetingElapsedProvider_() : 0;
    else
        return;
    assign(model_.elapsedText, formatElapsed(seconds));
}

// ---- Hover and expansion ----

void NotchIslandManager::handlePointerInside(bool inside) {
    pointerInside_ = inside;
    if (panel_) panel_->setIgnoresMouseEvents(!inside);
    setHovering(inside);
}

void NotchIslandManager::setHovering(bool inside) {
    if (!inside) {
        scheduleCollapse();
        return;
    }
    cancel(collapseWork_);
    cancel(expandCollapseWork_);
    if (!isClosingAfterCopy_) {
        // A copy card that is fading comes back and stays while the pointer rests on it.
        cancel(copyFadeWork_);
        ++copyFadeGeneration_;
        if (panel_) panel_->setAlpha(1);
    }
    if (model_.hovering()) return;
    model_.hovering.set(true);
    render(true);
}

void NotchIslandManager::scheduleCollapse() {
    collapseWork_.cancel();
    collapseWork_ = services_.main.after(collapseDelay, lifetime_.guard([this] {
        collapseWork_ = {};
        if (!model_.hovering()) return;
        model_.hovering.set(false);
        render(true);
        if (model_.phase().is(Kind::CopyPrompt)) scheduleCopyFade();
        if (model_.expanded()) scheduleExpandCollapse();
    }));
}

void NotchIslandManager::scheduleExpandCollapse() {
    expandCollapseWork_.cancel();
    expandCollapseWork_ = services_.main.after(expandedCollapseDelay, lifetime_.guard([this] {
        expandCollapseWork_ = {};
        if (!model_.hovering()) setExpanded(false);
    }));
}

void NotchIslandManager::setExpanded(bool expand) {
    if (expand && model_.variant() != NotchIslandVariant::Island) return;
    if (model_.expanded() == expand) return;
    cancel(expandCollapseWork_);
    if (expand) refreshRecents();
    model_.expanded.set(expand);
    render(true);
}

void NotchIslandManager::refreshRecents() {
    std::vector<std::string> recent;
    if (recentTranscriptsProvider) recent = recentTranscriptsProvider();
    if (recent.size() > IslandGeometry::maximumRecents) recent.resize(IslandGeometry::maximumRecents);
    model_.recent.set(std::move(recent));
}

// ---- Taps ----

void NotchIslandManager::stripTapped() {
    switch (model_.phase().kind) {
    case Kind::Error:
    case Kind::CopyPrompt: return;
    case Kind::UpdateAvailable:
        if (auto handler = onUpdatePressed) handler();
        return;
    case Kind::Idle:
    case Kind::Dictating:
    case Kind::Transcribing:
    case Kind::CleaningUp:
    case Kind::MeetingRecording: setExpanded(!model_.expanded()); return;
    }
}

void NotchIslandManager::discardPressed() {
    std::function<void()> handler;
    if (model_.phase().is(Kind::Dictating))
        handler = onCancelDictation;
    else if (model_.phase().is(Kind::MeetingRecording))
        handler = meetingOnDiscard_;
    if (handler) handler();
}

void NotchIslandManager::finishPressed() {
    std::function<void()> handler;
    if (model_.phase().is(Kind::Dictating))
        handler = onFinishDictation;
    else if (model_.phase().is(Kind::MeetingRecording))
        handler = meetingOnFinish_;
    if (handler) handler();
}

void NotchIslandManager::post(const char* notification) {
    if (services_.notifications) services_.notifications->post(notification);
}

void NotchIslandManager::perform(NotchQuickAction action) {
    setExpanded(false);
    std::function<void()> handler;
    switch (action) {
    case NotchQuickAction::NewDictation: handler = onNewDictation; break;
    case NotchQuickAction::Dashboard:
        handler = onOpenDashboard;
        if (!handler) post(notifications::kShowDashboard);
        break;
    case NotchQuickAction::Transforms: handler = onOpenTransforms; break;
    case NotchQuickAction::MeetingRecording:
        handler = onToggleMeetingRecording;
        if (!handler) post(notifications::kTalvoraStartMeetingRecording);
        break;
    }
    if (handler) handler();
}

} // namespace talvora
