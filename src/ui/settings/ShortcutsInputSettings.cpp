#include "ui/settings/ShortcutsInputSettings.h"

#include <algorithm>
#include <cmath>

namespace talvora {

ShortcutsInputSettings::Banners ShortcutsInputSettings::banners(const BannerInputs& inputs) {
    Banners result;
    result.accessibilityLost = inputs.accessibilityLostAfterUpdate;
    result.shortcutsNotWorking = !inputs.desktopKeyStartsDictation &&
                                 (!inputs.hasAccessibility || inputs.hotkeyMonitoringErrorMessage.has_value());
    if (result.shortcutsNotWorking) result.engineError = inputs.hotkeyMonitoringErrorMessage;
    return result;
}

std::string ShortcutsInputSettings::accessibilityLostExplanation(std::string_view displayName) {
    const std::string name(displayName);
    return "Your desktop can stop answering " + name + "'s accessibility requests once " + name +
           " is replaced on disk. Turn " + name +
           " back on (or switch assistive technologies off and on again in your desktop's accessibility "
           "settings) and dictation will paste at the cursor again.";
}

std::string ShortcutsInputSettings::shortcutsNotWorkingExplanation(std::string_view displayName) {
    const std::string name(displayName);
    return name +
           " needs accessibility access to capture your dictation shortcuts (and, on Wayland, your "
           "desktop's permission for global shortcuts). Allow " +
           name + " in your desktop's settings, then click Re-check \u2014 no relaunch needed.";
}

double ShortcutsInputSettings::snapped(double seconds, DelaySlider slider) {
    if (!std::isfinite(seconds) || seconds <= 0 || slider.step <= 0) return 0;
    const double steps = std::round(std::min(seconds, slider.maximum) / slider.step);
    // Whole steps in thousandths, so 0.025 * 3 reads back as 0.075 and not 0.07500000000000001.
    return std::round(steps * slider.step * 1000.0) / 1000.0;
}

std::string ShortcutsInputSettings::delayText(int milliseconds) {
    return std::to_string(milliseconds) + " ms";
}

std::string ShortcutsInputSettings::preserveClipboardCaption(std::string_view displayName) {
    const std::string name(displayName);
    return name +
           " will temporarily place the transcript on your clipboard to paste it, then restore whatever was "
           "there before. If you copy something else before the restore happens, " +
           name + " leaves it alone.";
}

std::string ShortcutsInputSettings::clipboardHistoryCaption(std::string_view displayName) {
    return "When on, your clipboard manager (CopyQ, Klipper, GPaste, etc.) records each dictation so you "
           "can find it in your recent history. When off, " +
           std::string(displayName) + " marks dictations transient and your clipboard manager skips them.";
}

std::string ShortcutsInputSettings::pressEnterCaption(std::string_view displayName) {
    return "When the transcription ends with \"press enter\", " + std::string(displayName) +
           " removes those words before cleanup, pastes the remaining transcript, then presses Return.";
}

std::string ShortcutsInputSettings::scratchThatCaption(std::string_view displayName) {
    return "When an entire dictation is \"scratch that\" or \"delete that\", " + std::string(displayName) +
           " deletes the dictation it just pasted instead of typing the words \u2014 as long as that text "
           "still sits right before your cursor.";
}

std::string ShortcutsInputSettings::mouseDictationCaption() {
    return "Hold the bound mouse button to dictate and release to stop \u2014 push-to-talk for the extra "
           "buttons on MMO mice and trackballs. While bound, that button's clicks are swallowed so they "
           "never press anything in the app under the cursor. Left and right buttons can't be used.";
}

std::string ShortcutsInputSettings::label(CommandModeStyle style) {
    return style == CommandModeStyle::Manual ? "Manual" : "Automatic";
}

std::string ShortcutsInputSettings::label(CommandModeManualModifier modifier) {
    switch (modifier) {
    case CommandModeManualModifier::Command: return "Super";
    case CommandModeManualModifier::Control: return "Ctrl";
    case CommandModeManualModifier::Option: return "Alt";
    case CommandModeManualModifier::Shift: return "Shift";
    }
    return "";
}

ShortcutsInputSettings::AlwaysPasteAppRow
ShortcutsInputSettings::alwaysPasteAppRow(const std::string& bundleID,
                                          const std::optional<InstalledApplication>& installed) {
    AlwaysPasteAppRow row;
    row.bundleID = bundleID;
    row.installed = installed.has_value();
    if (installed) {
        row.title = installed->name.empty() ? bundleID : installed->name;
        row.subtitle = bundleID;
        row.icon = installed->icon;
    } else {
        row.title = bundleID;
        row.subtitle = "Not installed \u2014 " + bundleID;
    }
    return row;
}

std::string ShortcutsInputSettings::alwaysPasteCaption(std::string_view displayName) {
    return "Some apps \u2014 GPU-rendered terminals, and Electron or browser shells that ship with "
           "accessibility switched off \u2014 never tell " +
           std::string(displayName) +
           " that a text field is focused, so dictation offers a Copy card instead of pasting. Apps listed "
           "here skip that check and always receive the paste.";
}

std::vector<VoiceMacro> ShortcutsInputSettings::withoutMacro(std::vector<VoiceMacro> macros, const Uuid& id) {
    std::erase_if(macros, [&](const VoiceMacro& macro) { return macro.id == id; });
    return macros;
}

} // namespace talvora
