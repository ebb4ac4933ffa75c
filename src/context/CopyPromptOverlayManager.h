#pragma once

#include "context/CopyPromptApp.h"
#include "context/CopyPromptPanel.h"
#include "context/CopyPromptReason.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

class Pasteboard;
class Screens;
class SettingsStore;

// The copy prompt: a small floating panel offering a finished dictation for copying when it could not
// be pasted at the cursor. It says why, shows the text, copies it on request and offers to re-grant
// accessibility, to ask the desktop again for typing, or to always paste into the application. A prompt
// for a missing text field fades by itself after 3 s in sight of the user unless the pointer rests on it;
// one for a missing permission stays until closed.
//
// Main thread only. All delays run on the given scheduler; every delayed step and every button holds
// the manager weakly.
class CopyPromptOverlayManager {
public:
    using PanelFactory = std::function<std::unique_ptr<CopyPromptPanel>()>;

    struct Services {
        Scheduler& main;
        // Reads the display ("overlay_display_id") and position ("pill_position") settings.
        const SettingsStore& defaults;
        const Screens& screens;
        Pasteboard& pasteboard;
        PanelFactory makePanel;
    };

    static constexpr double kPanelWidth = 380;
    static constexpr double kMinimumHeight = 120;
    static constexpr double kMaximumHeight = 320;
    static constexpr double kScreenMargin = 26;
    static constexpr double kFadeInSeconds = 0.2;
    static constexpr double kAutoFadeDelay = 3.0;
    static constexpr double kFadeOutSeconds = 0.45;
    static constexpr double kHoverRestoreSeconds = 0.18;
    // How long "Copied" shows before the prompt fades.
    static constexpr double kCopiedHoldSeconds = 0.5;

    explicit CopyPromptOverlayManager(Services services);
    ~CopyPromptOverlayManager();
    CopyPromptOverlayManager(const CopyPromptOverlayManager&) = delete;
    CopyPromptOverlayManager& operator=(const CopyPromptOverlayManager&) = delete;

    // Shows the text (without white space and line breaks at either end), replacing a prompt already
    // on screen. A blank text shows nothing and leaves an open prompt as it is. `note`: a line under the
    // title, none when empty.
    void show(const std::string& text, CopyPromptReason reason, const std::optional<CopyPromptApp>& app,
              const std::string& note = {});
    // Closes the prompt at once, if there is one.
    void dismiss();

    // The Re-grant button. The prompt stays open.
    std::function<void()> onRegrantAccessibility;
    // The same button when typing into other applications was not allowed. The prompt stays open.
    std::function<void()> onAllowTyping;
    // The always-paste button, with the application. The prompt stays open.
    std::function<void(const CopyPromptApp&)> onAlwaysPasteInApp;
    // Whether the user cannot look at the prompt now (a menu of ours is open and has their attention).
    // The wait before the prompt fades counts only while they can: it begins, whole, once the menu closes.
    std::function<bool()> isOutOfSight;
    // How often a prompt out of sight looks whether it can be seen again.
    static constexpr double kSightLookInterval = 0.25;

    bool isShowing() const { return panel_ != nullptr; }
    CopyPromptReason reason() const { return reason_; }
    bool isClosingAfterCopy() const { return isClosingAfterCopy_; }
    // Moves on every show, fade, hover entry and dismissal: a fade that ends after it moved does
    // nothing.
    std::int64_t fadeGeneration() const { return fadeGeneration_; }

private:
    CopyPromptContent makeContent(std::string text, CopyPromptReason reason,
                                  const std::optional<CopyPromptApp>& app, const std::string& note);
    void position(CopyPromptPanel& panel);
    void dismissAfterCopy();
    void handleHover(bool inside);
    void scheduleAutoFade();
    void fadeOut();
    void cancelFadeWork();

    Services services_;
    std::unique_ptr<CopyPromptPanel> panel_;
    Cancellable fadeWork_;
    std::int64_t fadeGeneration_ = 0;
    CopyPromptReason reason_ = CopyPromptReason::NoEditableField;
    bool isClosingAfterCopy_ = false;
    // Last member: guarded callbacks stop before anything else is torn down.
    Lifetime lifetime_;
};

} // namespace talvora
