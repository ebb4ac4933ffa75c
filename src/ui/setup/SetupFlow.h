#pragma once

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutRole.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "platform/DesktopShortcuts.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class PermissionService;

// The steps of the setup window, in navigation order.
enum class SetupStep { Welcome, Permissions, Shortcut, OverlayStyle, Ready };

inline constexpr std::array<SetupStep, 5> kAllSetupSteps{SetupStep::Welcome, SetupStep::Permissions,
                                                         SetupStep::Shortcut, SetupStep::OverlayStyle,
                                                         SetupStep::Ready};

// One line of the closing summary: a symbol and a sentence.
struct HowToRow {
    std::string icon;
    std::string text;
    bool operator==(const HowToRow&) const = default;
};

// How to dictate with the shortcuts as they are now: a line per shortcut that is set and can fire in this
// session, then the line on where the text goes. `desktop` is how the session lets global keys through
// (null: an X11 session, where the recorded keys work); `statusArea` whether the desktop shows status
// icons (nothing: not known); `desktopKind` the desktop whose settings and panels the advice names.
std::vector<HowToRow> readyStepRows(const ShortcutBinding& hold, const ShortcutBinding& toggle,
                                    const ShortcutBinding& copyAgain,
                                    const DesktopShortcutsState* desktop = nullptr,
                                    std::optional<bool> statusArea = true,
                                    DesktopKind desktopKind = DesktopKind::Other);
// The sentence under the last step's title: where the application lives on this desktop.
std::string readyStepText(const std::string& displayName, std::optional<bool> statusArea);

// The state and navigation of the setup window: which step is on screen, what the permissions are known
// to be, which shortcut recorder records, and the one-second accessibility poll while the window is open.
// Lives on the main thread; every change is announced through `changed`.
class SetupFlow {
public:
    static constexpr double kAccessibilityPollInterval = 1.0;
    static constexpr const char* kPrivacyAccessibilityPane = "Privacy_Accessibility";

    struct Services {
        Scheduler& main;
        PermissionService& permissions;
        // The controller's microphone request: asks when undecided, opens the privacy settings when
        // denied; answers on the main thread with whether access is granted.
        std::function<void(std::function<void(bool granted)>)> requestMicrophoneAccess;
        std::function<void(const std::string& pane)> openPrivacySettingsPane;
        // Pauses (true) or resumes (false) the global shortcuts while a shortcut is being recorded.
        std::function<void(bool capturing)> setCapturingShortcut;
        // "Get Started".
        std::function<void()> onComplete;
    };

    explicit SetupFlow(Services services);
    ~SetupFlow();
    SetupFlow(const SetupFlow&) = delete;
    SetupFlow& operator=(const SetupFlow&) = delete;

    // ---- Lifecycle ----
    // The window is on screen: reads both permissions and starts the accessibility poll.
    void appear();
    // The window goes: stops the poll and lets the global shortcuts run again. Safe to call twice.
    void disappear();

    // ---- Navigation ----
    SetupStep currentStep() const { return currentStep_; }
    int currentStepIndex() const;
    static int stepCount() { return static_cast<int>(kAllSetupSteps.size()); }
    bool canContinueFromCurrentStep() const;
    bool showAccessibilityEscapeHatch() const;
    bool showsBack() const { return currentStep_ != SetupStep::Welcome; }
    bool showsContinue() const { return currentStep_ != SetupStep::Ready; }
    bool showsGetStarted() const { return currentStep_ == SetupStep::Ready; }
    // "Continue": to the next step when the current one allows it.
    void continueForward();
    // "Continue anyway": past the permissions step without accessibility, once the microphone works.
    void continueAnyway();
    void goBack();
    // "Get Started" (only on the last step).
    void getStarted();
    // What Return does: the window's default button, when it is enabled.
    void pressDefaultButton();

    // ---- Permissions ----
    bool micPermissionGranted() const { return micPermissionGranted_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    // "Grant Access".
    void requestMicPermission();
    // The accessibility row's button: switches the desktop's accessibility interface on, and asks the
    // platform for trust when that is still missing.
    void requestAccessibility();

    Signal<> changed;

private:
    bool readAccessibility() const;
    void setAccessibilityGranted(bool granted);
    void goTo(SetupStep step);
    void startAccessibilityPoll();

    Services services_;
    SetupStep currentStep_ = SetupStep::Welcome;
    bool micPermissionGranted_ = false;
    bool accessibilityGranted_ = false;
    Cancellable accessibilityTimer_;
    bool completing_ = false;
    bool appeared_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
