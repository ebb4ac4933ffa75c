#pragma once

#include "ui/settings/ShortcutsInputSettings.h"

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
class SystemLocale;
class UserTextInputAppStore;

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
    // ---- Shortcuts & Input page ----
    // The applications that always receive the paste (null: the page lists none).
    UserTextInputAppStore* alwaysPasteApps = nullptr;
    // The installed application with that identifier; unset or nothing: none.
    std::function<std::optional<ShortcutsInputSettings::InstalledApplication>(const std::string&)>
        installedApplication;
    // ---- End of Shortcuts & Input page ----
};

} // namespace talvora
