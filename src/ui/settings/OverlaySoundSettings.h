#pragma once

#include "foundation/Signal.h"
#include "overlays/NotchColor.h"
#include "platform/Screens.h"
#include "ui/setup/RecordingOverlayChoice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class AppState;
class SettingsStore;
class SystemAudioStatus;

// The events that play an alert sound, each with its own sound setting of the controller.
enum class AlertSoundEvent {
    RecordingStart,
    RecordingStop,
    TranscriptionComplete,
    Error,
    TransformDone,
    MeetingStart,
    MeetingStop,
};

// The sound rows of the Overlay & Sound page, in display order (the meeting sounds are on the Meetings
// page).
inline constexpr std::array<AlertSoundEvent, 5> kOverlaySoundPageSoundEvents{
    AlertSoundEvent::RecordingStart, AlertSoundEvent::RecordingStop, AlertSoundEvent::TranscriptionComplete,
    AlertSoundEvent::Error, AlertSoundEvent::TransformDone};

// What one sound row offers and shows; shared by every page that lets the user pick an alert sound.
struct SoundPicker {
    static constexpr const char* kNone = "None";
    // The sounds offered, in menu order.
    static constexpr std::array<const char*, 14> kSoundNames{"Basso", "Blow",   "Bottle",    "Frog", "Funk",
                                                             "Glass", "Hero",   "Morse",     "Ping", "Pop",
                                                             "Purr",  "Sosumi", "Submarine", "Tink"};

    // "None", the fourteen sounds, then the selection itself when it is none of those, so that a name
    // stored by another version stays shown and selected.
    static std::vector<std::string> options(std::string_view selection);
    // The play button has nothing to play for "None".
    static bool canPreview(std::string_view selection) { return selection != kNone; }
    // The row's caption ("Recording start", ...).
    static std::string label(AlertSoundEvent event);
    // The controller's setting that holds the event's sound name.
    static Published<std::string>& setting(AppState& appState, AlertSoundEvent event);
};

// The Overlay & Sound page: how a dictation is shown (overlay, accent colour, pill position, live words,
// display) and how it sounds (muting other audio, alert sounds, their volume and each event's sound).
// Every change is written at once: the overlay keys straight to the user defaults, the rest through the
// controller. The overlays read the keys when they next show, and the island re-reads them at once after
// a change of overlay or colour.
class OverlaySoundSettings {
public:
    struct Dependencies {
        AppState& appState;
        SettingsStore& defaults;
        // Null: the output is taken to be audible.
        SystemAudioStatus* systemAudio = nullptr;
        // Null: the display menu lists only its two fixed entries.
        const Screens* screens = nullptr;
        // Lets the island re-read its settings.
        std::function<void()> refreshOverlaySettings;
    };
    explicit OverlaySoundSettings(Dependencies dependencies);
    ~OverlaySoundSettings();
    OverlaySoundSettings(const OverlaySoundSettings&) = delete;
    OverlaySoundSettings& operator=(const OverlaySoundSettings&) = delete;

    // Anything the page shows changed (a setting, whoever wrote it, the displays, the hint).
    Signal<> changed;

    // ---- Page lifecycle ----
    // The page is shown: the overlay choice is read from the stored keys, the muted hint is hidden and
    // display changes are followed until the page goes.
    void appeared();
    void disappeared();

    // ---- Recording overlay ----
    // The choice as the page holds it: read when the page appears, then what the user picked.
    RecordingOverlayChoice overlayChoice() const { return overlayChoice_; }
    // Writes the choice at once (even when it is the current one) and refreshes the island.
    void selectOverlayChoice(RecordingOverlayChoice choice);
    // The accent colours belong to the three island styles, the position grid to the floating pill.
    static bool showsAccentColors(RecordingOverlayChoice choice);
    static bool showsPillPosition(RecordingOverlayChoice choice);
    // The menu-bar-only row warns while the status icon is hidden.
    bool menuBarIconHidden() const;

    // The stored colour name, whatever it is ("green" when none is stored).
    std::string notchColor() const;
    void selectNotchColor(NotchColor color);
    struct AccentSwatch {
        NotchColor color;
        std::string name; // "White", "Green", ...
        RgbColor rgb;
        // The thin ring that keeps the swatch apart from the card; stronger on the white one.
        double outlineOpacity = 0.15;
    };
    static std::vector<AccentSwatch> accentSwatches();

    bool liveTranscriptPreview() const;
    void setLiveTranscriptPreview(bool enabled);
    static std::string livePreviewFootnote(RecordingOverlayChoice choice);

    // ---- Display ----
    struct DisplayEntry {
        std::string title;
        std::int64_t tag = 0;
        bool operator==(const DisplayEntry&) const = default;
    };
    static constexpr std::int64_t kActiveWindowDisplay = 0;
    static constexpr std::int64_t kPrimaryDisplay = -1;
    // "Active window (default)", "Primary display", then each display that has a number, by its name.
    static std::vector<DisplayEntry> displayEntries(const std::vector<ScreenInfo>& screens);
    std::vector<DisplayEntry> displayEntries() const;
    std::int64_t overlayDisplayID() const;
    // The entry of the stored display; nothing when it names no connected display (the value is kept).
    std::optional<std::size_t> selectedDisplayIndex() const;
    void selectDisplay(std::size_t index);

    // ---- Audio during dictation ----
    bool muteAudioDuringDictation() const;
    void setMuteAudioDuringDictation(bool enabled);
    static std::string audioRestoreFootnote(std::string_view displayName);

    // ---- Sound volume ----
    bool alertSoundsEnabled() const;
    void setAlertSoundsEnabled(bool enabled);
    float soundVolume() const;
    // Clamped to 0 ... 1 and taken to the slider's tenth.
    void setSoundVolume(double volume);
    // "70%": the volume in whole percent, rounded.
    static std::string volumePercentText(float volume);

    // Checks the output and plays the recording-start sound at the alert volume.
    void preview();
    bool showsMutedHint() const { return showMutedHint_; }
    // Muted, or a volume below a tenth; an unreadable volume leaves the mute state to decide.
    static bool outputTooQuiet(bool muted, std::optional<float> outputVolume);

    std::string soundName(AlertSoundEvent event) const;
    void setSoundName(AlertSoundEvent event, const std::string& name);
    // The row's play button: the sound as it would play for its event.
    void playSound(const std::string& name);

private:
    void notify() { changed.emit(); }

    Dependencies deps_;
    RecordingOverlayChoice overlayChoice_;
    bool showMutedHint_ = false;
    std::vector<Connection> connections_;
    Connection screensConnection_;
};

} // namespace talvora
