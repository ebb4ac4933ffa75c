#pragma once

namespace talvora {

class SettingsStore;

// The Assistant page: whether the selection assistant offers its button (read by the assistant with the
// same default), and the page's texts.
struct AssistantSettings {
    static constexpr const char* kEnabledKey = "selection_assistant_enabled";

    // The stored value, or on while absent (or of another type).
    static bool enabled(const SettingsStore& defaults);

    static constexpr const char* kAssistantHelp =
        "Select text in any app to get Grammar, Polish, Translate, custom rewrites, and a chat about the "
        "selection \u2014 all on-device. Apps that don't expose selected text over Accessibility won't show "
        "the button.";
    static constexpr const char* kTranslationRunsOnDevice =
        "Translation runs on-device with the language pairs installed on this computer. A language without "
        "an installed pair can't be translated until its pair is installed.";
    static constexpr const char* kTranslationTarget =
        "Pick the target language from the assistant's Translate row; unsupported pairs fall back to the "
        "on-device language model.";
};

} // namespace talvora
