#pragma once

#include "ShortcutCore/LocalShortcutCaptureBackend.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutMatcher.h"
#include "ShortcutCore/ShortcutRole.h"
#include "foundation/Signal.h"
#include "platform/LocalInputMonitors.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The menu entry that puts a role back to its standard binding.
struct ShortcutResetOption {
    std::string selectedTitle; // shown with a check mark while the role has that binding
    std::string actionTitle;   // shown otherwise
    ShortcutBinding binding;
};

// What one recorder row edits and offers.
struct ShortcutRowSetup {
    ShortcutRole role = ShortcutRole::Hold;
    std::string name;
    std::string detail;
    std::vector<ShortcutPreset> presets;
    bool canDisable = false;
    std::optional<ShortcutResetOption> resetOption;
};

// What the row reads from and hands to its host. The row never stores a binding itself.
struct ShortcutRowHost {
    std::function<ShortcutBinding()> selection;
    std::function<std::optional<std::string>()> validationMessage;
    std::function<std::optional<ShortcutBinding>()> savedCustomShortcut;
    // The recording flag the host owns. The row sets it true when it starts recording and false when
    // it ends a recording itself; when the host clears it, the host calls hostEndedCapture().
    std::function<bool()> isCapturing;
    std::function<void(bool)> setCapturing;
    std::function<void(const ShortcutBinding&)> onSelect;
};

// How the chip of a row draws the binding.
struct ShortcutChipContent {
    enum class Style { Recording, Keys, AddShortcut };
    Style style = Style::Keys;
    std::vector<std::string> keyCaps; // Recording (a pending binding) and Keys
    std::string text;                 // "Recording…" or "Add shortcut" when there are no key caps
};

struct ShortcutMenuItem {
    bool isDivider = false;
    std::string title;
    std::string symbol; // "pencil", "checkmark" or empty
    bool destructive = false;
    std::function<void()> action;
};

// The key caps of a binding: its display name split at every " + ".
std::vector<std::string> shortcutKeyCaps(const ShortcutBinding& binding);
// The key caps of a key as a desktop names it ("Ctrl+Alt+Space", "Ctrl++"): split at each "+" that
// joins two keys.
std::vector<std::string> desktopKeyCaps(std::string_view keys);
// The options-menu title of a preset.
std::string shortcutPresetMenuTitle(ShortcutPreset preset);

// The recorder for one dictation shortcut: shows the stored binding, records a new one from the keys
// pressed in the window, and offers presets, the last custom binding, a reset and a disable entry.
// Recording: every key down and modifier change goes to a fresh capture backend through a local key
// monitor; the last candidate waits as the pending binding until Return, keypad Enter, Esc or "Save
// shortcut" hands it to the host.
class ShortcutRecorder {
public:
    static constexpr const char* kRecordHint = "Press the shortcut you want to use.";
    static constexpr const char* kSaveHint = "Press Esc or Return to save.";

    ShortcutRecorder(ShortcutRowSetup setup, ShortcutRowHost host, LocalInputMonitors& monitors);
    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    const ShortcutRowSetup& setup() const { return setup_; }

    // ---- Operations ----
    // `currentModifierFlags`: the modifier flags held now (an Fn key already held counts).
    void startCapture(std::uint64_t currentModifierFlags = 0);
    void stopCapture(bool clearCaptureState);
    // Return, keypad Enter, Esc with something pending, and the "Save shortcut" button.
    void save();
    // "Cancel recording".
    void cancelRecording() { stopCapture(true); }
    // The host cleared the recording flag (another row took over, or the host ended it).
    void hostEndedCapture();
    // The row leaves the screen.
    void disappear() { stopCapture(true); }

    // ---- State ----
    bool isRecording() const { return backend_ != nullptr; }
    const std::optional<ShortcutBinding>& pendingBinding() const { return currentBinding_; }
    const ShortcutInputState& captureInputState() const { return captureInputState_; }

    // ---- What the row shows ----
    ShortcutBinding selection() const { return host_.selection(); }
    std::optional<std::string> validationMessage() const;
    // The line under the row while recording; nothing when idle.
    std::optional<std::string> hint() const;
    ShortcutChipContent chip() const;
    bool canSave() const { return isRecording() && currentBinding_.has_value(); }
    // The options menu, top to bottom; dividers included.
    std::vector<ShortcutMenuItem> menuItems();

    // Any change of what the row shows.
    Signal<> changed;

    // The configuration the recording keeps its input state with: every role disabled, cancel on Esc.
    static const ShortcutConfiguration& captureConfiguration();

private:
    void handleInput(const ShortcutInputEvent& event);
    void handleKeyDown(const KeyInputEvent& event);
    void select(const ShortcutBinding& binding);

    ShortcutRowSetup setup_;
    ShortcutRowHost host_;
    LocalInputMonitors& monitors_;
    std::shared_ptr<LocalShortcutCaptureBackend> backend_;
    std::optional<LocalInputMonitors::Token> monitor_;
    ShortcutInputState captureInputState_;
    std::optional<ShortcutBinding> currentBinding_;
};

} // namespace talvora
