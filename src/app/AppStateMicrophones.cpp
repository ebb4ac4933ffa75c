// Microphone list, selection, the automatic switch to a newly plugged microphone, and the device
// observers; also the forwarding of the development overlay switch.
#include "Transcription/MicrophoneAutoSwitch.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationOverlay.h"

namespace talvora {

namespace {

constexpr const char* kDefaultMicrophone = "default";
constexpr const char* kNoMicrophone = "No microphone";

bool isDefaultSelection(const std::string& selection) {
    return selection.empty() || selection == kDefaultMicrophone;
}

} // namespace

void AppState::installMicrophoneAndOverlayHandlers() {
    installAudioDeviceObservers();
    peripheryConnections_.push_back(selectedMicrophoneID.observe(
        [this](const std::string&) { effectiveMicrophoneName.set(resolveEffectiveMicrophoneName()); }));
    peripheryConnections_.push_back(debugShowsUpdateReminderAfterDictation.observe(
        [this](const bool& on) { dictation_.overlay.setDebugShowsUpdateReminderAfterDictation(on); }, true));
}

void AppState::refreshAvailableMicrophones() {
    if (isRecording() || audioRecorder_.isRecording()) {
        // The list and the selection stay as they are until the dictation has ended.
        needsMicrophoneRefreshAfterRecording_ = true;
        return;
    }
    needsMicrophoneRefreshAfterRecording_ = false;
    std::vector<AudioDevice> previous = availableMicrophones();
    availableMicrophones.set(AudioDevice::availableInputDevices(dictation_.audioDevices));
    reconcileMicrophoneSelection(previous, availableMicrophones());
    effectiveMicrophoneName.set(resolveEffectiveMicrophoneName());
}

void AppState::reconcileMicrophoneSelection(const std::vector<AudioDevice>& previous,
                                            const std::vector<AudioDevice>& current) {
    std::set<std::string> previousUIDs;
    for (const auto& device : previous) previousUIDs.insert(device.uid);
    auto adopt = MicrophoneAutoSwitch::deviceToAdopt(previousUIDs, MicrophoneAutoSwitch::candidates(current),
                                                     selectedMicrophoneID(), autoSwitchMicrophone());
    if (!adopt) return;
    log_.info("auto-switching microphone to newly connected device: %s", adopt->name.c_str());
    selectedMicrophoneID.set(adopt->uid);
    recentlySwitchedMicrophoneName.set(adopt->name);
}

std::string AppState::resolveEffectiveMicrophoneName() {
    const std::string fallback =
        AudioDevice::systemDefaultInputName(dictation_.audioDevices).value_or(kNoMicrophone);
    const std::string& selection = selectedMicrophoneID();
    if (isDefaultSelection(selection)) return fallback;
    for (const auto& device : availableMicrophones())
        if (device.uid == selection) return device.name;
    return fallback;
}

bool AppState::selectedMicrophoneIsUnavailable() const {
    const std::string& selection = selectedMicrophoneID();
    if (isDefaultSelection(selection)) return false;
    for (const auto& device : availableMicrophones())
        if (device.uid == selection) return false;
    return true;
}

void AppState::installAudioDeviceObservers() {
    removeAudioDeviceObservers();
    // Our device layer reports audio capture devices only, so every change is one to follow.
    audioDeviceObservers_.push_back(dictation_.audioDevices.observeDeviceChanges(
        lifetime_.guard([this](const AudioDeviceEvent&) { refreshAvailableMicrophones(); })));
}

void AppState::removeAudioDeviceObservers() { audioDeviceObservers_.clear(); }

} // namespace talvora
