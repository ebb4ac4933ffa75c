#pragma once

#include "ShortcutCore/CommandMode.h"
#include "app/VoiceMacro.h"
#include "foundation/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What the Shortcuts & Input page decides beside its controls: which warnings open the page, the steps
// of the delay sliders, the rows of the always-paste list and the texts that name the application.
struct ShortcutsInputSettings {
    // ---- Warnings above the cards ----
    struct BannerInputs {
        bool accessibilityLostAfterUpdate = false;
        bool hasAccessibility = true;
        std::optional<std::string> hotkeyMonitoringErrorMessage;
        // The desktop reported back a key that starts dictation (its portal bound one of our shortcuts, or
        // its own keyboard settings run our toggle): dictation starts from the keyboard after all, whatever
        // accessibility says, and the note under the shortcut editor names that key.
        bool desktopKeyStartsDictation = false;
    };
    struct Banners {
        bool accessibilityLost = false;
        bool shortcutsNotWorking = false;
        // The shortcut engine's start error, shown inside the shortcuts warning.
        std::optional<std::string> engineError;
        bool operator==(const Banners&) const = default;
    };
    static Banners banners(const BannerInputs& inputs);

    static constexpr const char* kAccessibilityLostHeading =
        "Accessibility permission was lost \u2014 likely after an update. Re-grant it to restore pasting.";
    static constexpr const char* kShortcutsNotWorkingHeading = "Shortcuts aren't working";
    static std::string accessibilityLostExplanation(std::string_view displayName);
    static std::string shortcutsNotWorkingExplanation(std::string_view displayName);

    // ---- Start and stop delay sliders ----
    struct DelaySlider {
        double maximum = 0;
        double step = 0;
    };
    static constexpr DelaySlider kStartDelaySlider{0.5, 0.025};
    static constexpr DelaySlider kStopDelaySlider{1.0, 0.05};
    // The slider position nearest to `seconds`: a whole number of steps within the slider's range.
    static double snapped(double seconds, DelaySlider slider);
    // "25 ms".
    static std::string delayText(int milliseconds);

    // ---- Clipboard captions ----
    static std::string preserveClipboardCaption(std::string_view displayName);
    static std::string clipboardHistoryCaption(std::string_view displayName);
    static std::string pressEnterCaption(std::string_view displayName);
    static std::string scratchThatCaption(std::string_view displayName);
    static std::string mouseDictationCaption();

    // ---- Edit Mode choices, in display order ----
    static constexpr std::array<CommandModeStyle, 2> kInvocationStyles{CommandModeStyle::Automatic,
                                                                       CommandModeStyle::Manual};
    static constexpr std::array<CommandModeManualModifier, 4> kExtraModifiers{
        CommandModeManualModifier::Command, CommandModeManualModifier::Control,
        CommandModeManualModifier::Option, CommandModeManualModifier::Shift};
    static std::string label(CommandModeStyle style);
    // The key as this desktop's keyboards name it.
    static std::string label(CommandModeManualModifier modifier);

    // ---- Applications that always receive the paste ----
    // An installed application as the desktop names it.
    struct InstalledApplication {
        std::string name;
        // A name in the desktop's icon theme or the path of an image file; nothing: no icon.
        std::optional<std::string> icon;
    };
    struct AlwaysPasteAppRow {
        std::string bundleID;
        bool installed = false;
        std::string title;
        std::string subtitle;
        std::optional<std::string> icon;
        bool operator==(const AlwaysPasteAppRow&) const = default;
    };
    // `installed`: the application with that identifier, nothing when none is installed.
    static AlwaysPasteAppRow alwaysPasteAppRow(const std::string& bundleID,
                                               const std::optional<InstalledApplication>& installed);
    static std::string alwaysPasteCaption(std::string_view displayName);
    static constexpr const char* kAlwaysPasteEmptyText =
        "Nothing here yet. When a dictation can't find a text field, the Copy card offers \u201cAlways paste "
        "in \u2039App\u203a\u201d \u2014 apps you accept appear in this list.";

    // ---- Voice macros ----
    // The list without every macro of that id, the others in their order (unchanged when none has it).
    static std::vector<VoiceMacro> withoutMacro(std::vector<VoiceMacro> macros, const Uuid& id);
};

} // namespace talvora
