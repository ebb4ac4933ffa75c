#include "ui/settings/OverlaySoundSettings.h"

#include "app/AppState.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeScreens.h"

#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Choice = RecordingOverlayChoice;

// ---- What the page decides without state ----

TEST(SoundPickerTest, OffersNoneAndTheFourteenSoundsAndKeepsAStoredNameOutsideThem) {
    const std::vector<std::string> standard{"None", "Basso", "Blow",   "Bottle",    "Frog",
                                            "Funk", "Glass", "Hero",   "Morse",     "Ping",
                                            "Pop",  "Purr",  "Sosumi", "Submarine", "Tink"};
    struct Case {
        std::string selection;
        std::vector<std::string> expected;
    };
    std::vector<std::string> withCustom = standard;
    withCustom.push_back("Chime");
    std::vector<std::string> withLowerCase = standard;
    withLowerCase.push_back("pop"); // names are matched exactly
    for (const Case& c : std::vector<Case>{{"Pop", standard},
                                           {"None", standard},
                                           {"Tink", standard},
                                           {"Chime", withCustom},
                                           {"pop", withLowerCase}})
        EXPECT_EQ(SoundPicker::options(c.selection), c.expected) << c.selection;
    EXPECT_FALSE(SoundPicker::canPreview("None"));
    EXPECT_TRUE(SoundPicker::canPreview("Chime"));
}

TEST(OverlaySoundSettingsRulesTest, VolumePercentageIsRounded) {
    struct Case {
        float volume;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0.5f, "50%"},
                                           {0.7f, "70%"}, // stored as 0.69999…
                                           {0.699f, "70%"},
                                           {0.1f * 3, "30%"},
                                           {0.0f, "0%"},
                                           {1.0f, "100%"},
                                           {0.004f, "0%"},
                                           {0.006f, "1%"},
                                           // Out of range or damaged values stay readable.
                                           {1.7f, "100%"},
                                           {-0.2f, "0%"},
                                           {std::numeric_limits<float>::quiet_NaN(), "0%"}})
        EXPECT_EQ(OverlaySoundSettings::volumePercentText(c.volume), c.text) << c.volume;
}

TEST(OverlaySoundSettingsRulesTest, OutputCountsAsTooQuietWhenMutedOrBelowATenth) {
    struct Case {
        bool muted;
        std::optional<float> volume;
        bool tooQuiet;
    };
    for (const Case& c : std::vector<Case>{{false, 1.0f, false},
                                           {true, 1.0f, true},
                                           {false, 0.05f, true},
                                           {false, 0.0f, true},
                                           {false, 0.1f, false},
                                           {false, std::nullopt, false},
                                           {true, std::nullopt, true}})
        EXPECT_EQ(OverlaySoundSettings::outputTooQuiet(c.muted, c.volume), c.tooQuiet)
            << c.muted << " " << c.volume.value_or(-1);
}

TEST(OverlaySoundSettingsRulesTest, EachOverlayChoiceShowsItsOwnExtrasAndFootnote) {
    const std::string recognised = "The overlay shows the transcript as it is recognised. The pasted text is "
                                   "still the finished transcript, not what you see here.";
    const std::string noRoom =
        "The floating pill and the top-centre bar show the transcript while you talk. ";
    struct Case {
        Choice choice;
        bool accentColors;
        bool pillPosition;
        std::string footnote;
    };
    for (const Case& c :
         std::vector<Case>{{Choice::MinimalistNotch, true, false,
                            noRoom + "Minimalist top band has no room for it and shows only the waveform."},
                           {Choice::DropdownPill, true, false,
                            noRoom + "Drop-down pill has no room for it and shows only the waveform."},
                           {Choice::NotchIsland, true, false, recognised},
                           {Choice::FloatingPill, false, true, recognised},
                           {Choice::MenuBarOnly, false, false, recognised}}) {
        SCOPED_TRACE(std::string(rawValue(c.choice)));
        EXPECT_EQ(OverlaySoundSettings::showsAccentColors(c.choice), c.accentColors);
        EXPECT_EQ(OverlaySoundSettings::showsPillPosition(c.choice), c.pillPosition);
        EXPECT_EQ(OverlaySoundSettings::livePreviewFootnote(c.choice), c.footnote);
    }
}

TEST(OverlaySoundSettingsRulesTest, AccentSwatchesFollowTheColourOrderWithAStrongerRingOnWhite) {
    const auto swatches = OverlaySoundSettings::accentSwatches();
    std::vector<std::string> names;
    for (const auto& swatch : swatches) {
        names.push_back(swatch.name);
        EXPECT_EQ(swatch.rgb, rgb(swatch.color));
        EXPECT_DOUBLE_EQ(swatch.outlineOpacity, swatch.color == NotchColor::White ? 0.35 : 0.15)
            << swatch.name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"White", "Green", "Blue", "Purple", "Orange", "Pink", "Teal"}));
}

TEST(OverlaySoundSettingsRulesTest, DisplayMenuListsTheDefaultsThenEachNumberedDisplay) {
    auto screen = [](std::int64_t number, std::string name) {
        ScreenInfo info = FakeScreens::make(number, 0, 0, 1280, 800);
        info.name = std::move(name);
        return info;
    };
    using Entry = OverlaySoundSettings::DisplayEntry;
    EXPECT_EQ(OverlaySoundSettings::displayEntries({}),
              (std::vector<Entry>{{"Active window (default)", 0}, {"Primary display", -1}}));
    // A display without a number of its own is left out: 0 and -1 already mean the first two entries.
    EXPECT_EQ(OverlaySoundSettings::displayEntries(
                  {screen(7, "eDP-1"), screen(0, "ghost"), screen(-1, "ghost 2"), screen(42, "HDMI-1")}),
              (std::vector<Entry>{
                  {"Active window (default)", 0}, {"Primary display", -1}, {"eDP-1", 7}, {"HDMI-1", 42}}));
}

TEST(OverlaySoundSettingsRulesTest, AudioFootnoteNamesTheApplication) {
    EXPECT_EQ(OverlaySoundSettings::audioRestoreFootnote("Talvora Dev"),
              "Talvora Dev restores the audio state it changed when dictation ends.");
}

// ---- The page over the controller and the defaults ----

class OverlaySoundSettingsTest : public ::testing::Test {
protected:
    OverlaySoundSettingsTest() {
        fixture_.screens.list = {FakeScreens::make(7, 0, 0, 1280, 800)};
        fixture_.screens.list[0].name = "eDP-1";
    }

    std::unique_ptr<OverlaySoundSettings> make() {
        auto services = fixture_.services();
        auto page = std::make_unique<OverlaySoundSettings>(
            OverlaySoundSettings::Dependencies{services.appState, services.defaults, services.systemAudio,
                                               services.screens, services.refreshOverlaySettings});
        changes_ = page->changed.connect([this] { ++changeCount_; });
        return page;
    }

    SettingsStore& defaults() { return fixture_.app.defaults; }
    AppState& app() { return *fixture_.appState; }
    FakeSystemAudioStatus& output() { return fixture_.app.dictation.audio; }
    FakeAlertSoundPlayer& sounds() { return fixture_.app.dictation.sounds; }

    testing::WindowServicesFixture fixture_;
    Connection changes_;
    int changeCount_ = 0;
};

TEST_F(OverlaySoundSettingsTest, PickingAnOverlayWritesItsKeysDropsTheOldOnesAndRefreshesTheIsland) {
    struct Case {
        Choice choice;
        std::string overlayStyle;
        std::optional<std::string> notchStyle; // as stored afterwards
    };
    for (const Case& c : std::vector<Case>{{Choice::FloatingPill, "pill", "island"},
                                           {Choice::DropdownPill, "notch", "dropdownPill"},
                                           {Choice::MinimalistNotch, "notch", "minimalist"},
                                           {Choice::MenuBarOnly, "menu_bar_only", "island"}}) {
        SCOPED_TRACE(std::string(rawValue(c.choice)));
        defaults().set("notch_style", std::string("island"));
        defaults().set(kLegacyNotchEnabledKey, false);
        defaults().set(kLegacyCompactOverlayKey, true);
        auto page = make();
        const int refreshes = fixture_.overlayRefreshes;
        page->selectOverlayChoice(c.choice);
        EXPECT_EQ(page->overlayChoice(), c.choice);
        EXPECT_EQ(defaults().stringValue("overlay_style"), c.overlayStyle);
        EXPECT_EQ(defaults().stringValue("notch_style"), c.notchStyle);
        EXPECT_FALSE(defaults().contains(kLegacyNotchEnabledKey));
        EXPECT_FALSE(defaults().contains(kLegacyCompactOverlayKey));
        EXPECT_EQ(fixture_.overlayRefreshes, refreshes + 1);
    }
}

TEST_F(OverlaySoundSettingsTest, TheChoiceIsReadWhenThePageAppearsNotWhileItIsShown) {
    defaults().set("overlay_style", std::string("menu_bar_only"));
    auto page = make();
    page->appeared();
    EXPECT_EQ(page->overlayChoice(), Choice::MenuBarOnly);
    // Another window picks the island while the page is open.
    defaults().set("overlay_style", std::string("notch"));
    defaults().set("notch_style", std::string("island"));
    EXPECT_EQ(page->overlayChoice(), Choice::MenuBarOnly);
    page->disappeared();
    page->appeared();
    EXPECT_EQ(page->overlayChoice(), Choice::NotchIsland);
}

TEST_F(OverlaySoundSettingsTest, AccentColourDefaultsToGreenAndAPickIsStoredAndRefreshesTheIsland) {
    auto page = make();
    EXPECT_EQ(page->notchColor(), "green");
    page->selectNotchColor(NotchColor::Teal);
    EXPECT_EQ(defaults().stringValue(kNotchColorStorageKey), "teal");
    EXPECT_EQ(page->notchColor(), "teal");
    EXPECT_EQ(fixture_.overlayRefreshes, 1);
    // A value written by another version shows as it is: no swatch matches it.
    defaults().set(kNotchColorStorageKey, std::string("Teal"));
    EXPECT_EQ(page->notchColor(), "Teal");
}

TEST_F(OverlaySoundSettingsTest, EachControlWritesItsOwnKeyAtOnce) {
    auto page = make();
    struct Case {
        const char* key;
        std::function<void()> change;
        Value expected;
    };
    const std::vector<Case> cases{
        {"live_transcript_preview", [&] { page->setLiveTranscriptPreview(true); }, Value(true)},
        {"dictation_audio_interruption_enabled", [&] { page->setMuteAudioDuringDictation(true); },
         Value(true)},
        {"alert_sounds_enabled", [&] { page->setAlertSoundsEnabled(false); }, Value(false)},
        {"sound_volume", [&] { page->setSoundVolume(0.3); }, Value(0.3f)},
        {"start_sound_name", [&] { page->setSoundName(AlertSoundEvent::RecordingStart, "Glass"); },
         Value(std::string("Glass"))},
        {"stop_sound_name", [&] { page->setSoundName(AlertSoundEvent::RecordingStop, "Tink"); },
         Value(std::string("Tink"))},
        {"transcribe_complete_sound_name",
         [&] { page->setSoundName(AlertSoundEvent::TranscriptionComplete, "None"); },
         Value(std::string("None"))},
        {"error_sound_name", [&] { page->setSoundName(AlertSoundEvent::Error, "Funk"); },
         Value(std::string("Funk"))},
        {"transform_complete_sound_name", [&] { page->setSoundName(AlertSoundEvent::TransformDone, "Hero"); },
         Value(std::string("Hero"))},
        {"overlay_display_id", [&] { page->selectDisplay(1); }, Value(std::int64_t{-1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const int before = changeCount_;
        c.change();
        ASSERT_TRUE(defaults().object(c.key).has_value());
        EXPECT_EQ(*defaults().object(c.key), c.expected);
        EXPECT_GT(changeCount_, before) << "the page redraws";
    }
    EXPECT_TRUE(page->liveTranscriptPreview());
    EXPECT_TRUE(app().dictationAudioInterruptionEnabled());
    EXPECT_EQ(app().errorSoundName(), "Funk");
}

TEST_F(OverlaySoundSettingsTest, VolumeTakesTheSlidersTenthsWithinRange) {
    auto page = make();
    struct Case {
        double moved;
        float stored;
    };
    for (const Case& c : std::vector<Case>{
             {0.7000000000000001, 0.7f}, {0.34, 0.3f}, {0.0, 0.0f}, {1.2, 1.0f}, {-0.5, 0.0f}}) {
        page->setSoundVolume(c.moved);
        EXPECT_FLOAT_EQ(page->soundVolume(), c.stored) << c.moved;
    }
    page->setSoundVolume(std::nan(""));
    EXPECT_FLOAT_EQ(page->soundVolume(), 0.0f) << "a broken value changes nothing";
}

TEST_F(OverlaySoundSettingsTest, PreviewChecksTheOutputAndPlaysTheRecordingStartSound) {
    struct Case {
        const char* name;
        bool muted;
        std::optional<float> outputVolume;
        std::string startSound;
        bool hint;
        std::vector<std::string> played;
    };
    for (const Case& c : std::vector<Case>{
             {"audible", false, 0.8f, "Pop", false, {"Pop"}},
             {"muted", true, 0.8f, "Pop", true, {"Pop"}},
             {"very low", false, 0.05f, "Glass", true, {"Glass"}},
             {"at a tenth", false, 0.1f, "Pop", false, {"Pop"}},
             {"volume unreadable", false, std::nullopt, "Pop", false, {"Pop"}},
             {"start sound none", true, 0.8f, "None", true, {}},
         }) {
        SCOPED_TRACE(c.name);
        sounds().played.clear();
        output().muted = c.muted;
        output().volume = c.outputVolume;
        app().startSoundName.set(c.startSound);
        // The other rows' sounds never play for the preview.
        app().stopSoundName.set("Tink");
        app().soundVolume.set(0.4f);
        auto page = make();
        page->preview();
        EXPECT_EQ(page->showsMutedHint(), c.hint);
        EXPECT_EQ(sounds().playedNames(), c.played);
        for (const auto& played : sounds().played) EXPECT_FLOAT_EQ(played.volume, 0.4f);
    }
}

TEST_F(OverlaySoundSettingsTest, TheHintGoesWithTheAlertSoundsAndWhenThePageAppearsAgain) {
    output().muted = true;
    auto page = make();
    page->preview();
    ASSERT_TRUE(page->showsMutedHint());
    // Unmuting alone does not take it away: only the next preview looks again.
    output().muted = false;
    EXPECT_TRUE(page->showsMutedHint());
    app().alertSoundsEnabled.set(false);
    EXPECT_FALSE(page->showsMutedHint());

    app().alertSoundsEnabled.set(true);
    output().muted = true;
    page->preview();
    ASSERT_TRUE(page->showsMutedHint());
    page->disappeared();
    page->appeared();
    EXPECT_FALSE(page->showsMutedHint());
}

TEST_F(OverlaySoundSettingsTest, RowPlayButtonsPlayTheirSoundAtTheAlertVolumeUnlessSoundsAreOff) {
    auto page = make();
    app().soundVolume.set(0.6f);
    page->playSound("Submarine");
    page->playSound("None");
    page->playSound("Chime"); // a name without a sound plays nothing and reports nothing
    EXPECT_EQ(sounds().played, (std::vector<FakeAlertSoundPlayer::Played>{{"Submarine", 0.6f}}));
    page->setAlertSoundsEnabled(false);
    page->playSound("Submarine");
    page->preview();
    EXPECT_EQ(sounds().played.size(), 1u);
}

TEST_F(OverlaySoundSettingsTest, DisplayMenuFollowsConnectedDisplaysWhileShownAndKeepsAnUnknownStoredOne) {
    auto page = make();
    page->appeared();
    EXPECT_EQ(page->selectedDisplayIndex(), 0u) << "the active window by default";

    // A display stored earlier that is not connected now: no entry matches and the value stays.
    defaults().set("overlay_display_id", std::int64_t{99});
    EXPECT_EQ(page->selectedDisplayIndex(), std::nullopt);
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 99);

    const int before = changeCount_;
    ScreenInfo second = FakeScreens::make(99, 1280, 0, 1920, 1080);
    second.name = "HDMI-1";
    fixture_.screens.change({fixture_.screens.list[0], second});
    EXPECT_GT(changeCount_, before) << "a display connected while the page is open enters the menu";
    const auto entries = page->displayEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3], (OverlaySoundSettings::DisplayEntry{"HDMI-1", 99}));
    EXPECT_EQ(page->selectedDisplayIndex(), 3u);

    page->selectDisplay(2);
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 7);
    page->selectDisplay(0);
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 0);
    page->selectDisplay(4); // past the end: nothing
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 0);

    page->disappeared();
    EXPECT_EQ(fixture_.screens.observerCount(), 0u) << "display changes are followed only while shown";
}

} // namespace
} // namespace talvora
