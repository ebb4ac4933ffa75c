#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "app/AppState.h"
// ---- Dashboard meetings ----
#include "Meetings/FeatureCoordinator.h"
#include "Meetings/MeetingStore.h"
#include "foundation/SerialQueue.h"
#include "support/TestSupport.h"
// ---- End of dashboard meetings ----
#include "app/FakeAppServices.h"
#include "platform/fake/FakeAudioFilePlayer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeSystemLocale.h"
#include "ui/WindowServices.h"
// ---- Dashboard transforms and styles ----
#include "Selection/TransformKeybindingStore.h"
// ---- End of dashboard transforms and styles ----

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace talvora::testing {

// The controller and the services the windows build their view models from, all on fakes: virtual
// time, in-memory defaults, a scripted speech engine registry and a temporary models folder.
struct WindowServicesFixture {
    FakeAppServices app;
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment speechEnvironment{speech, systemLocale, app.main, "com.talvora.tests"};
    std::unique_ptr<AppState> appState = std::make_unique<AppState>(app.makeServices());
    FakeAudioFilePlayer audioFilePlayer;
    int overlayRefreshes = 0;
    // The on-device language model the cleanup settings report on.
    FakeOnDeviceLanguageModel languageModel;
    // The language models the cleanup settings offer (null: none).
    LanguageModelLibrary* languageModels = nullptr;

    WindowServices services() {
        WindowServices services{*appState,
                                app.main,
                                app.defaults,
                                app.permissions,
                                app.workspace,
                                app.dictation.devices,
                                app.dictation.capture,
                                app.dictation.localModels,
                                app.dictation.engines,
                                speechEnvironment,
                                systemLocale,
                                [this] { ++overlayRefreshes; },
                                app.dictation.pasteboard,
                                app.alerts,
                                audioFilePlayer,
                                &languageModel};
        services.alwaysPasteApps = &app.dictation.alwaysPasteApps;
        services.languageModels = languageModels;
        // ---- Overlay & Sound tab ----
        services.systemAudio = &app.dictation.audio;
        services.screens = &screens;
        // ---- End of Overlay & Sound tab ----
        // ---- Dashboard frame ----
        services.notifications = &app.notifications;
        // ---- End of dashboard frame ----
        // ---- Dashboard transforms and styles ----
        services.transformKeybindings = &transformKeybindings;
        services.writingStyles = &app.dictation.writingStyles;
        // ---- End of dashboard transforms and styles ----
        // ---- Dashboard meetings ----
        services.meetingStore = &meetingStore;
        services.featureCoordinator = &featureCoordinator;
        services.chooseMeetingAudio = [this] {
            ++meetingAudioRequests;
            return chosenMeetingAudio;
        };
        services.meetingMicPlayer = &meetingMicPlayer;
        services.meetingSystemPlayer = &meetingSystemPlayer;
        services.meetingWaveformQueue = &meetingWaveforms;
        // ---- End of dashboard meetings ----
        services.installedApplicationIds = [this] {
            std::vector<std::string> ids;
            for (const auto& [id, app] : installedApplications) ids.push_back(id);
            return ids;
        };
        services.installedApplication =
            [this](const std::string& id) -> std::optional<ShortcutsInputSettings::InstalledApplication> {
            auto found = installedApplications.find(id);
            if (found == installedApplications.end()) return std::nullopt;
            return found->second;
        };
        // ---- Dashboard home ----
        services.fullUserName = [this] { return fullUserName; };
        // ---- End of dashboard home ----
        return services;
    }
    // ---- Dashboard home ----
    // The account's full name the home page greets.
    std::string fullUserName = "Ada Lovelace";
    // ---- End of dashboard home ----
    // ---- Overlay & Sound tab ----
    // The displays the overlays may be shown on.
    FakeScreens screens;
    // ---- End of Overlay & Sound tab ----
    // ---- Dashboard transforms and styles ----
    TransformKeybindingStore transformKeybindings{app.defaults, app.main};
    // ---- End of dashboard transforms and styles ----
    // ---- Dashboard meetings ----
    // Meetings stored in a temporary data folder; the open dialog answers with `chosenMeetingAudio`.
    TempDir meetingsData;
    MeetingStore meetingStore{meetingsData.path()};
    FeatureCoordinator featureCoordinator{nullptr, &app.notifications};
    std::optional<std::filesystem::path> chosenMeetingAudio;
    int meetingAudioRequests = 0;
    // An opened meeting's players (one per track) and the queue that reads its waveform.
    FakeAudioFilePlayer meetingMicPlayer;
    FakeAudioFilePlayer meetingSystemPlayer;
    SerialQueue meetingWaveforms{"tests.meeting-waveforms"};
    // ---- End of dashboard meetings ----
    // Installed applications by identifier.
    std::map<std::string, ShortcutsInputSettings::InstalledApplication> installedApplications;
};

} // namespace talvora::testing
