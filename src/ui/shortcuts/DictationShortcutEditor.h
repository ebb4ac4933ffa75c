#pragma once

#include "ShortcutCore/ShortcutRole.h"
#include "foundation/Signal.h"
#include "platform/LocalInputMonitors.h"
#include "ui/shortcuts/ShortcutCaptureArbiter.h"
#include "ui/shortcuts/ShortcutRecorder.h"
#include "ui/shortcuts/ShortcutSettings.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The dictation shortcut editor: one recorder row per role, the answer of the controller under each
// row, and the hints around them. The Shortcuts & Input settings show it whole (four roles, with an
// introduction and the warning when neither dictation shortcut is set); the setup window's shortcut
// step shows the hold, toggle and paste-again rows with its own Fn hint. In both, at most one row
// records at a time (the window's arbiter), and the window's host hears when recording starts and ends.
class DictationShortcutEditor {
public:
    enum class Layout { Settings, SetupStep };

    static constexpr const char* kIntroText =
        "Click a shortcut to record any key or combination. Push-to-talk records while you hold it; "
        "hands-free toggles recording on and off.";
    static constexpr const char* kBothDisabledWarning = "Both dictation shortcuts are disabled.";
    static constexpr const char* kSettingsFnHint =
        "A bare Fn key is often handled by the keyboard itself and may never reach the computer. "
        "Fn+Space or Right Alt are more reliable.";
    static constexpr const char* kSetupFnHint =
        "If Fn does nothing, your keyboard may keep it to itself: pick Right Alt or another key.";
    static constexpr const char* kNoKeyboardSettings = "This desktop has no keyboard settings to open.";

    // `openKeyboardSettings` opens the desktop's keyboard settings; false when it has none.
    DictationShortcutEditor(Layout layout, ShortcutSettings& settings, ShortcutCaptureArbiter& arbiter,
                            LocalInputMonitors& monitors, std::function<bool()> openKeyboardSettings = {});
    ~DictationShortcutEditor();
    DictationShortcutEditor(const DictationShortcutEditor&) = delete;
    DictationShortcutEditor& operator=(const DictationShortcutEditor&) = delete;

    // The rows in the order shown.
    const std::vector<std::unique_ptr<ShortcutRecorder>>& rows() const { return rows_; }
    ShortcutRecorder* row(ShortcutRole role) const;

    // ---- State ----
    std::optional<ShortcutRole> activeCaptureRole() const;
    std::optional<std::string> validationMessage(ShortcutRole role) const;
    // What a row hands over: stored through the controller, its answer kept for that role only.
    void select(ShortcutRole role, const ShortcutBinding& binding);

    // ---- What the editor shows ----
    std::optional<std::string> introText() const;
    std::optional<std::string> bothDisabledWarning() const;
    std::optional<std::string> fnHint() const;
    // "Open Keyboard Settings"; when the desktop has none, keyboardSettingsMessage() says so.
    void openKeyboardSettings();
    std::optional<std::string> keyboardSettingsMessage() const { return keyboardSettingsMessage_; }

    // ---- Lifecycle ----
    // The editor comes on screen: a fresh editor keeps no messages of an earlier showing.
    void appear();
    // The editor leaves the screen: the recording row stops and the host hears false.
    void disappear();

    // Row titles and explanations.
    static ShortcutRowSetup roleSectionSetup(ShortcutRole role);
    static ShortcutRowSetup cancelSectionSetup();

    Signal<> changed;

private:
    static std::size_t index(ShortcutRole role) { return static_cast<std::size_t>(role); }
    bool bindingUsesFn(ShortcutRole role) const;

    Layout layout_;
    ShortcutSettings& settings_;
    ShortcutCaptureArbiter& arbiter_;
    std::function<bool()> openKeyboardSettings_;
    std::vector<std::unique_ptr<ShortcutRecorder>> rows_;
    std::array<std::optional<ShortcutCaptureArbiter::Participant>, 4> participants_{};
    std::array<std::optional<std::string>, 4> messages_{};
    std::optional<std::string> keyboardSettingsMessage_;
    std::vector<Connection> connections_;
};

} // namespace talvora
