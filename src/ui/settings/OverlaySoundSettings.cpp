#include "ui/settings/OverlaySoundSettings.h"

#include "app/AppState.h"
#include "foundation/SettingsStore.h"
#include "overlays/OverlayScreen.h"
#include "platform/SystemAudioStatus.h"
#include "ui/setup/OverlayStyleOption.h"

#include <algorithm>
#include <cmath>

namespace talvora {

// ---- Sound rows ----

std::vector<std::string> SoundPicker::options(std::string_view selection) {
    std::vector<std::string> options{kNone};
    options.insert(options.end(), kSoundNames.begin(), kSoundNames.end());
    if (std::find(options.begin(), options.end(), selection) == options.end())
        options.emplace_back(selection);
    return options;
}

std::string SoundPicker::label(AlertSoundEvent event) {
    switch (event) {
    case AlertSoundEvent::RecordingStart: return "Recording start";
    case AlertSoundEvent::RecordingStop: return "Recording stop";
    case AlertSoundEvent::TranscriptionComplete: return "Transcription complete";
    case AlertSoundEvent::Error: return "Error";
    case AlertSoundEvent::TransformDone: return "Transform done";
    case AlertSoundEvent::MeetingStart: return "Meeting start";
    case AlertSoundEvent::MeetingStop: return "Meeting stop";
    }
    return {};
}

Published<std::string>& SoundPicker::setting(AppState& appState, AlertSoundEvent event) {
    switch (event) {
    case AlertSoundEvent::RecordingStart: return appState.startSoundName;
    case AlertSoundEvent::RecordingStop: return appState.stopSoundName;
    case AlertSoundEvent::TranscriptionComplete: return appState.transcribeCompleteSoundName;
    case AlertSoundEvent::Error: return appState.errorSoundName;
    case AlertSoundEvent::TransformDone: return appState.transformCompleteSoundName;
    case AlertSoundEvent::MeetingStart: return appState.meetingStartSoundName;
    case AlertSoundEvent::MeetingStop: return appState.meetingStopSoundName;
    }
    return appState.startSoundName;
}

// ---- The page ----

OverlaySoundSettings::OverlaySoundSettings(Dependencies dependencies)
    : deps_(std::move(dependencies)), overlayChoice_(currentRecordingOverlayChoice(deps_.defaults)) {
    AppState& app = deps_.appState;
    auto redraw = [this](const auto&) { notify(); };
    for (const char* key : {OverlayScreen::displayIDStorageKey, kNotchColorStorageKey,
                            AppState::liveTranscriptPreviewStorageKey})
        connections_.push_back(deps_.defaults.observe(key, [this](const std::string&) { notify(); }));
    connections_.push_back(app.hideMenuBarIcon.observe(redraw));
    connections_.push_back(app.dictationAudioInterruptionEnabled.observe(redraw));
    connections_.push_back(app.soundVolume.observe(redraw));
    for (AlertSoundEvent event : kOverlaySoundPageSoundEvents)
        connections_.push_back(SoundPicker::setting(app, event).observe(redraw));
    // Switching the sounds off, here or anywhere, takes the muted hint away with them.
    connections_.push_back(app.alertSoundsEnabled.observe([this](bool enabled) {
        if (!enabled) showMutedHint_ = false;
        notify();
    }));
}

OverlaySoundSettings::~OverlaySoundSettings() = default;

void OverlaySoundSettings::appeared() {
    overlayChoice_ = currentRecordingOverlayChoice(deps_.defaults);
    showMutedHint_ = false;
    if (deps_.screens) screensConnection_ = deps_.screens->observeChanges([this] { notify(); });
    notify();
}

void OverlaySoundSettings::disappeared() { screensConnection_.disconnect(); }

// ---- Recording overlay ----

void OverlaySoundSettings::selectOverlayChoice(RecordingOverlayChoice choice) {
    overlayChoice_ = choice;
    applyRecordingOverlayChoice(choice, deps_.defaults, deps_.refreshOverlaySettings);
    notify();
}

bool OverlaySoundSettings::showsAccentColors(RecordingOverlayChoice choice) {
    return choice == RecordingOverlayChoice::MinimalistNotch ||
           choice == RecordingOverlayChoice::DropdownPill || choice == RecordingOverlayChoice::NotchIsland;
}

bool OverlaySoundSettings::showsPillPosition(RecordingOverlayChoice choice) {
    return choice == RecordingOverlayChoice::FloatingPill;
}

bool OverlaySoundSettings::menuBarIconHidden() const { return deps_.appState.hideMenuBarIcon(); }

std::string OverlaySoundSettings::notchColor() const {
    return deps_.defaults.stringValue(kNotchColorStorageKey)
        .value_or(std::string(rawValue(NotchColor::Green)));
}

void OverlaySoundSettings::selectNotchColor(NotchColor color) {
    deps_.defaults.set(kNotchColorStorageKey, std::string(rawValue(color)));
    if (deps_.refreshOverlaySettings) deps_.refreshOverlaySettings();
}

std::vector<OverlaySoundSettings::AccentSwatch> OverlaySoundSettings::accentSwatches() {
    std::vector<AccentSwatch> swatches;
    for (NotchColor color : kAllNotchColors) {
        std::string name(rawValue(color));
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        swatches.push_back({color, std::move(name), rgb(color), color == NotchColor::White ? 0.35 : 0.15});
    }
    return swatches;
}

bool OverlaySoundSettings::liveTranscriptPreview() const {
    return deps_.defaults.boolValue(AppState::liveTranscriptPreviewStorageKey).value_or(false);
}

void OverlaySoundSettings::setLiveTranscriptPreview(bool enabled) {
    deps_.defaults.set(AppState::liveTranscriptPreviewStorageKey, enabled);
}

std::string OverlaySoundSettings::livePreviewFootnote(RecordingOverlayChoice choice) {
    switch (choice) {
    case RecordingOverlayChoice::MinimalistNotch:
    case RecordingOverlayChoice::DropdownPill:
        return "The floating pill and the top-centre bar show the transcript while you talk. " +
               overlayStyleOptionText(choice).title + " has no room for it and shows only the waveform.";
    case RecordingOverlayChoice::NotchIsland:
    case RecordingOverlayChoice::FloatingPill:
    case RecordingOverlayChoice::MenuBarOnly: break;
    }
    return "The overlay shows the transcript as it is recognised. The pasted text is still the finished "
           "transcript, not what you see here.";
}

// ---- Display ----

std::vector<OverlaySoundSettings::DisplayEntry>
OverlaySoundSettings::displayEntries(const std::vector<ScreenInfo>& screens) {
    std::vector<DisplayEntry> entries{{"Active window (default)", kActiveWindowDisplay},
                                      {"Primary display", kPrimaryDisplay}};
    for (const ScreenInfo& screen : screens) {
        // A display without a number of its own cannot be stored (0 and -1 mean the two entries above).
        if (screen.displayNumber == kActiveWindowDisplay || screen.displayNumber == kPrimaryDisplay) continue;
        entries.push_back({screen.name, screen.displayNumber});
    }
    return entries;
}

std::vector<OverlaySoundSettings::DisplayEntry> OverlaySoundSettings::displayEntries() const {
    return displayEntries(deps_.screens ? deps_.screens->screens() : std::vector<ScreenInfo>{});
}

std::int64_t OverlaySoundSettings::overlayDisplayID() const {
    return deps_.defaults.intValue(OverlayScreen::displayIDStorageKey).value_or(kActiveWindowDisplay);
}

std::optional<std::size_t> OverlaySoundSettings::selectedDisplayIndex() const {
    const auto entries = displayEntries();
    const std::int64_t stored = overlayDisplayID();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].tag == stored) return i;
    return std::nullopt;
}

void OverlaySoundSettings::selectDisplay(std::size_t index) {
    const auto entries = displayEntries();
    if (index >= entries.size()) return;
    deps_.defaults.set(OverlayScreen::displayIDStorageKey, entries[index].tag);
}

// ---- Audio during dictation ----

bool OverlaySoundSettings::muteAudioDuringDictation() const {
    return deps_.appState.dictationAudioInterruptionEnabled();
}

void OverlaySoundSettings::setMuteAudioDuringDictation(bool enabled) {
    deps_.appState.dictationAudioInterruptionEnabled.set(enabled);
}

std::string OverlaySoundSettings::audioRestoreFootnote(std::string_view displayName) {
    return std::string(displayName) + " restores the audio state it changed when dictation ends.";
}

// ---- Sound volume ----

bool OverlaySoundSettings::alertSoundsEnabled() const { return deps_.appState.alertSoundsEnabled(); }

void OverlaySoundSettings::setAlertSoundsEnabled(bool enabled) {
    deps_.appState.alertSoundsEnabled.set(enabled);
}

float OverlaySoundSettings::soundVolume() const { return deps_.appState.soundVolume(); }

void OverlaySoundSettings::setSoundVolume(double volume) {
    if (!std::isfinite(volume)) return;
    const double tenths = std::round(std::clamp(volume, 0.0, 1.0) * 10.0);
    deps_.appState.soundVolume.set(static_cast<float>(tenths / 10.0));
}

std::string OverlaySoundSettings::volumePercentText(float volume) {
    // Rounded: a float near 0.7 is stored as 0.69999…, which must read as 70, not 69.
    const double clamped = std::isfinite(volume) ? std::clamp(static_cast<double>(volume), 0.0, 1.0) : 0.0;
    return std::to_string(std::lround(clamped * 100.0)) + "%";
}

bool OverlaySoundSettings::outputTooQuiet(bool muted, std::optional<float> outputVolume) {
    return muted || (outputVolume && *outputVolume < 0.1f);
}

void OverlaySoundSettings::preview() {
    bool muted = false;
    std::optional<float> volume;
    if (deps_.systemAudio) {
        muted = deps_.systemAudio->isDefaultOutputMuted();
        volume = deps_.systemAudio->defaultOutputVolume();
    }
    showMutedHint_ = outputTooQuiet(muted, volume);
    notify();
    deps_.appState.playAlertSound(deps_.appState.startSoundName());
}

std::string OverlaySoundSettings::soundName(AlertSoundEvent event) const {
    return SoundPicker::setting(deps_.appState, event)();
}

void OverlaySoundSettings::setSoundName(AlertSoundEvent event, const std::string& name) {
    if (name.empty()) return;
    SoundPicker::setting(deps_.appState, event).set(name);
}

void OverlaySoundSettings::playSound(const std::string& name) { deps_.appState.playAlertSound(name); }

} // namespace talvora
