#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "platform/fake/FakeAudioFilePlayer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"
#include "ui/WindowServices.h"

#include <memory>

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

    WindowServices services() {
        return WindowServices{*appState,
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
    }
};

} // namespace talvora::testing
