#pragma once

#include "platform/DesktopKind.h"
#include "ui/settings/ShortcutsInputSettings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

class AppState;
class Scheduler;
class SettingsStore;
class PermissionService;
class Workspace;
class AudioInputDevices;
class AudioCaptureService;
class LocalModelStore;
class TranscriptionEngineRegistry;
struct SpeechAnalyzerEnvironment;
class SessionAccess;
class SystemLocale;
class OnDeviceLanguageModel;
class LanguageModelLibrary;
class Pasteboard;
class AlertPresenter;
class AudioFilePlayer;
class UserTextInputAppStore;
// ---- Dashboard transforms and styles ----
class TransformKeybindingStore;
class WritingStyleStore;
// ---- End of dashboard transforms and styles ----
class NotificationCenter;
// ---- Dashboard meetings ----
class MeetingStore;
class FeatureCoordinator;
class MeetingProcessingPipeline;
class SerialQueue;
// ---- End of dashboard meetings ----
// ---- Overlay & Sound tab ----
class SystemAudioStatus;
class Screens;
class DesktopShortcutsStatus;
class StatusBar;
class UpdatesCardService;
// ---- End of Overlay & Sound tab ----
// ---- Account tab ----
class ActivationManager;
class AccountSync;
// ---- End of Account tab ----

// What the setup, settings and dashboard windows build their view models from: the controller and the
// services and stores the views read and change. Everything lives as long as the application.
struct WindowServices {
    AppState& appState;
    Scheduler& main;
    SettingsStore& defaults;
    PermissionService& permissions;
    Workspace& workspace;
    AudioInputDevices& audioDevices;
    AudioCaptureService& audioCapture;
    LocalModelStore& localModels;
    TranscriptionEngineRegistry& engines;
    const SpeechAnalyzerEnvironment& speechEnvironment;
    SystemLocale& systemLocale;
    // The overlays re-read the stored overlay style (after the user chose another one).
    std::function<void()> refreshOverlaySettings;
    // ---- Run log ----
    // The clipboard the copy buttons write to, the alerts of a failed export, and the player of the runs'
    // saved recordings.
    Pasteboard& pasteboard;
    AlertPresenter& alerts;
    AudioFilePlayer& audioFilePlayer;
    // ---- End of run log ----
    // ---- Voice & Cleanup tab ----
    // The on-device language model whose readiness the cleanup settings show; null: this computer has none.
    OnDeviceLanguageModel* languageModel = nullptr;
    // The language models to pick from (null: the tab offers no choice).
    LanguageModelLibrary* languageModels = nullptr;
    // ---- End of Voice & Cleanup tab ----
    // ---- Shortcuts & Input page ----
    // The applications that always receive the paste (null: the page lists none).
    UserTextInputAppStore* alwaysPasteApps = nullptr;
    // The installed application with that identifier; unset or nothing: none.
    std::function<std::optional<ShortcutsInputSettings::InstalledApplication>(const std::string&)>
        installedApplication;
    // The identifiers of the installed applications a user can start (unset: none are offered).
    std::function<std::vector<std::string>()> installedApplicationIds;
    // ---- End of Shortcuts & Input page ----
    // ---- Overlay & Sound tab ----
    // The default output's mute switch and volume, checked before the sound preview (null: taken to be
    // audible), and the displays the overlays may be shown on (null: the menu offers only the defaults).
    SystemAudioStatus* systemAudio = nullptr;
    const Screens* screens = nullptr;
    // ---- End of Overlay & Sound tab ----
    // ---- Dashboard frame ----
    // Where the dashboard's "Settings" and "Re-run Setup" rows send their requests (null: nowhere).
    NotificationCenter* notifications = nullptr;
    // ---- End of dashboard frame ----
    // ---- Dashboard transforms and styles ----
    // Each transform's global shortcut, and the writing style per application (null: the pages show
    // nothing to edit).
    TransformKeybindingStore* transformKeybindings = nullptr;
    WritingStyleStore* writingStyles = nullptr;
    // ---- End of dashboard transforms and styles ----
    // ---- Dashboard dictionary and snippets ----
    // Where the backup buttons save a backup (the proposed file name given) and which one they import;
    // unset: the desktop's file dialogs. Nothing: the user cancelled.
    std::function<std::optional<std::filesystem::path>(const std::string&)> chooseBackupDestination;
    std::function<std::optional<std::filesystem::path>()> chooseBackupToImport;
    // ---- End of dashboard dictionary and snippets ----
    // ---- Dashboard home ----
    // The account's full name, for the home page's greeting (unset: no name).
    std::function<std::string()> fullUserName;
    // ---- End of dashboard home ----
    // ---- Dashboard meetings ----
    // The stored meetings, and the coordinator whose recording state the record button follows (null:
    // the page lists nothing, or the button stays idle). The import button asks through
    // `chooseMeetingAudio` (unset: the open dialog).
    MeetingStore* meetingStore = nullptr;
    FeatureCoordinator* featureCoordinator = nullptr;
    std::function<std::optional<std::filesystem::path>()> chooseMeetingAudio;
    // An opened meeting's screen: a player per track (both sound at once), the queue that reads their
    // waveforms, and the pipeline that writes notes again (null: nothing plays, regenerating fails).
    AudioFilePlayer* meetingMicPlayer = nullptr;
    AudioFilePlayer* meetingSystemPlayer = nullptr;
    SerialQueue* meetingWaveformQueue = nullptr;
    MeetingProcessingPipeline* meetingPipeline = nullptr;
    // ---- End of dashboard meetings ----
    // ---- Desktop shortcuts ----
    // How this session's desktop lets the global shortcuts through, shown under the shortcut editors
    // (null: an X11 session, nothing to say).
    DesktopShortcutsStatus* desktopShortcuts = nullptr;
    // Adds the dictation shortcut to the desktop's own keyboard settings (unset: the desktop has none).
    std::function<void()> addDesktopCommandShortcut;
    // Whether the desktop shows status icons (null: assumed).
    StatusBar* statusBar = nullptr;
    // The session's desktop, whose own settings and panels the advice names.
    DesktopKind desktop = DesktopKind::Other;
    // In a Wayland session: whether the application may type into other applications (nullptr elsewhere).
    SessionAccess* sessionAccess = nullptr;
    // The General tab's Updates card; without it the tab shows none.
    UpdatesCardService* updatesCard = nullptr;
    // ---- End of desktop shortcuts ----
    // ---- Account tab ----
    // The account session and the sync service the Account page shows (null: signed out, nothing synced).
    ActivationManager* activation = nullptr;
    AccountSync* accountSync = nullptr;
    // ---- End of Account tab ----
};

} // namespace talvora
