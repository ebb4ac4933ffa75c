#pragma once

#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"
#include "foundation/Signal.h"
#include "overlays/NotchColor.h"
#include "overlays/NotchIslandPhase.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/NotchQuickAction.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// What the island's views draw. The island controller (NotchIslandManager) creates the one model and
// is its only writer; the views only read it and report every tap through its functions. Published
// members notify their observers on every assignment; the plain members are read when the view draws
// or the user acts. Main thread only.
//
// What the view reads:
// - size, outline, fill and shadow: IslandGeometry::layoutInput(model, measure) and the IslandGeometry
//   functions over it (phase, variant, hovering, expanded, hasNotch, notchWidth, menuBarHeight, the
//   number of `recent` entries, whether `copyApp` is set, livePreviewEnabled);
// - the strip and flanks: phase (with the error message or update version), variant, hovering,
//   expanded, elapsedText, liveText, canFinish, color, and levelProvider for the waveform;
// - the expanded panel: recent, keybindHint (per quick action, none when it returns nothing);
// - the copy card: copyText, copyReason, copyApp, copyNote, color;
// - animation: a change of phase, hovering, expanded or the number of recent entries animates, unless
//   animationsDisabled is set at that moment (then the change is drawn at once).
// Taps go to onStripTap, onDiscardTap, onFinishTap, onAction, onCopyTap (after the card has copied the
// text itself), onRegrantTap and onAlwaysPasteTap; an unset function makes its control do nothing.
struct NotchIslandModel {
    Published<NotchIslandPhase> phase;
    // Refreshed from the settings at every render of the controller.
    Published<NotchIslandVariant> variant{NotchIslandVariant::Island};
    // The pointer is over the island.
    Published<bool> hovering{false};
    // The island variant shows its expanded panel (recent transcripts and quick actions).
    Published<bool> expanded{false};
    // The overlay display's top edge (OverlayScreen::TopEdge); no housing and a 24 band until the
    // controller's first render.
    Published<bool> hasNotch{false};
    Published<double> menuBarHeight{24};
    Published<double> notchWidth{0};
    // The accent colour.
    Published<RgbColor> color{rgb(NotchColor::Green)};
    // At most three recent transcripts, newest first.
    Published<std::vector<std::string>> recent;
    // The copy card.
    Published<std::string> copyText;
    Published<CopyPromptReason> copyReason{CopyPromptReason::NoEditableField};
    Published<std::optional<CopyPromptApp>> copyApp;
    // A line under the card's headline (what was not saved); empty for none.
    Published<std::string> copyNote;
    // The error phase shows a notice: its message is said whole, on as many lines as it takes, where an
    // error's stays on one line.
    Published<bool> messageWraps{false};
    // "m:ss" ("h:mm:ss" from an hour on) while dictating or recording a meeting, empty otherwise.
    Published<std::string> elapsedText;
    // A hands-free dictation may be finished from the island.
    Published<bool> canFinish{true};
    // The live transcript while dictating with live preview.
    Published<std::string> liveText;

    // Plain members.
    // The live-preview setting as it was when the dictation started.
    bool livePreviewEnabled = false;
    // While set, changes are drawn at once, without animation (a dictation starting from rest).
    bool animationsDisabled = false;
    // The input level now, pulled by the waveform as it draws; none outside recording.
    std::function<float()> levelProvider;
    std::function<void(NotchQuickAction)> onAction;
    // The key-cap text of a quick action's shortcut, if any.
    std::function<std::optional<std::string>(NotchQuickAction)> keybindHint;
    std::function<void()> onStripTap;
    std::function<void()> onDiscardTap;
    std::function<void()> onFinishTap;
    std::function<void()> onRegrantTap;
    std::function<void()> onCopyTap;
    std::function<void(const CopyPromptApp&)> onAlwaysPasteTap;
};

} // namespace talvora
