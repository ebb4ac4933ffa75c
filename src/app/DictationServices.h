#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvora {

class Accessibility;
class AlertSoundPlayer;
class AudioCaptureService;
class AudioInputDevices;
class CorrectionLearningService;
class DictationContext;
class DictationLanguageModel;
class DictationOverlay;
class DictationStatsStore;
class DictionaryStore;
class GlobalShortcutBackend;
class KeyInjector;
class KeyboardMap;
class Pasteboard;
class ProcessActivity;
class SnippetStore;
class SpeechModelManager;
class SystemAudioStatus;
class TranscriptionEngineRegistry;
class UserTextInputAppStore;
class WritingStyleStore;
struct SpeechAnalyzerEnvironment;

// What the dictation controller works with besides the application's basic services: the machine
// (shortcuts, microphone, keys, clipboard, sounds, output mute), the application context and overlays,
// the engines, the language model and the vocabulary, history and statistics stores. Created once at
// start-up (fakes in tests); everything outlives the controller.
struct DictationServices {
    GlobalShortcutBackend& shortcutBackend;
    AudioInputDevices& audioDevices;
    AudioCaptureService& audioCapture;
    KeyInjector& keys;
    Pasteboard& pasteboard;
    AlertSoundPlayer& sounds;
    SystemAudioStatus& systemAudio;
    ProcessActivity& processActivity;
    DictationContext& context;
    DictationOverlay& overlay;
    DictationLanguageModel& languageModel;
    TranscriptionEngineRegistry& engines;
    DictionaryStore& dictionary;
    SnippetStore& snippets;
    WritingStyleStore& writingStyles;
    DictationStatsStore& stats;
    UserTextInputAppStore& alwaysPasteApps;
    // Optional collaborators: null leaves their step out.
    CorrectionLearningService* correctionLearning = nullptr;
    SpeechModelManager* speechModelManager = nullptr;
    // For the spoken-language choices and the check of the stored language at start.
    const SpeechAnalyzerEnvironment* speechEnvironment = nullptr;
    // Whether the machine is online (transcription error texts); unset reads as online.
    std::function<bool()> isOnline;
    // This process, to recognise our own windows in front.
    int ownProcessIdentifier = 0;
    // The primary selection, for the terminals that paste it; null where the desktop has none.
    Pasteboard* primarySelection = nullptr;
    // The keyboard in use, for the first launch's shortcuts; null: the Fn preset.
    const KeyboardMap* keyboardMap = nullptr;
    // The user refused the desktop's consent to type into other applications (unset: never refused).
    std::function<bool()> typingRefused;
    // The desktop offers no way to type into other applications: its portal has no remote desktop and no
    // virtual keyboard could be made (unset: it offers one).
    std::function<bool()> typingUnavailable;
    // Asks the desktop again, in its own dialog, for the consent to type (unset: nothing to ask).
    std::function<void()> askForTyping;
    // The desktop's shortcut service owns the global keys: the first launch's shortcuts must be ones it
    // takes as triggers.
    bool desktopOwnsShortcutKeys = false;
    // The applications' reports of text inserted in their fields: where the clipboard cannot see a
    // paste, they tell that it arrived (null: nothing reports).
    Accessibility* accessibility = nullptr;
};

} // namespace talvora
