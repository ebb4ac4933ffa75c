#include "app/AppState.h"
#include "app/SettingsTab.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeScreens.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"

#include "support/TestSupport.h"
#include "ui/settings/SettingsPageTestSupport.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickItem>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;
using testing::SettingsPage;

// The Overlay & Sound tab in an offscreen window of its own, tall enough to show the whole page, over
// the controller on fakes.
class OverlaySoundSettingsViewTest : public ::testing::Test {
protected:
    OverlaySoundSettingsViewTest() {
        ScreenInfo builtIn = FakeScreens::make(7, 0, 0, 1280, 800);
        builtIn.name = "eDP-1";
        fixture_.screens.list = {builtIn};
    }

    void open(QSize size = QSize(640, 1500)) {
        page_ = std::make_unique<SettingsPage>(fixture_.services(), "OverlaySoundSettingsView.qml", size);
    }
    QQuickItem* item(const char* name) { return page_->item(name); }
    static bool shown(QQuickItem* item) { return SettingsPage::shown(item); }
    SettingsStore& defaults() { return fixture_.app.defaults; }
    AppState& app() { return *fixture_.appState; }

    // Gives the item the keyboard focus and presses the key.
    void keyOn(QQuickItem* target, int key) {
        ASSERT_NE(target, nullptr);
        target->forceActiveFocus(Qt::TabFocusReason);
        page_->pressKey(key);
    }
    QStringList menuEntries(QQuickItem* picker) { return picker->property("model").toStringList(); }

    testing::WindowServicesFixture fixture_;
    std::unique_ptr<SettingsPage> page_;
};

TEST_F(OverlaySoundSettingsViewTest, EachOverlayShowsItsOwnExtrasAndAClickAppliesIt) {
    defaults().set("overlay_style", std::string("notch"));
    defaults().set("notch_style", std::string("island"));
    open();
    struct Case {
        const char* row;
        bool accentColors;
        bool pillPosition;
        const char* overlayStyle;
    };
    for (const Case& c : std::vector<Case>{{"overlayOption_floatingPill", false, true, "pill"},
                                           {"overlayOption_menuBarOnly", false, false, "menu_bar_only"},
                                           {"overlayOption_minimalistNotch", true, false, "notch"},
                                           {"overlayOption_dropdownPill", true, false, "notch"},
                                           {"overlayOption_notchIsland", true, false, "notch"}}) {
        SCOPED_TRACE(c.row);
        page_->click(item(c.row));
        EXPECT_TRUE(item(c.row)->property("selected").toBool());
        EXPECT_EQ(defaults().stringValue("overlay_style"), c.overlayStyle);
        EXPECT_EQ(shown(item("accentColorSection")), c.accentColors);
        EXPECT_EQ(shown(item("pillPositionPicker")), c.pillPosition);
        EXPECT_TRUE(shown(item("livePreviewToggle")));
        EXPECT_TRUE(shown(item("displayRow")));
        if (std::string(c.row) == "overlayOption_floatingPill")
            page_->picture("settings-overlay-sound-pill.png");
    }
    EXPECT_EQ(defaults().stringValue("notch_style"), "island");
    EXPECT_EQ(fixture_.overlayRefreshes, 5);
    page_->picture("settings-overlay-sound.png");
}

TEST_F(OverlaySoundSettingsViewTest, PillGridStoresThePlaceAndMenuBarOnlyWarnsWithoutTheIcon) {
    defaults().set("overlay_style", std::string("pill"));
    app().hideMenuBarIcon.set(true);
    open();
    page_->click(item("pillPosition_topRight"));
    EXPECT_EQ(defaults().stringValue("pill_position"), "topRight");
    EXPECT_TRUE(shown(page_->item("optionWarning", item("overlayOption_menuBarOnly"))));
    EXPECT_FALSE(shown(page_->item("optionWarning", item("overlayOption_floatingPill"))));
    app().hideMenuBarIcon.set(false);
    page_->settle();
    EXPECT_FALSE(shown(page_->item("optionWarning", item("overlayOption_menuBarOnly"))));
}

TEST_F(OverlaySoundSettingsViewTest, GreenIsSelectedUntouchedAndASwatchClickStoresItsColour) {
    defaults().set("overlay_style", std::string("notch"));
    open();
    auto ring = [&](const char* swatch) { return page_->item("selectionRing", item(swatch))->opacity(); };
    EXPECT_EQ(ring("accentSwatch_green"), 1.0);
    EXPECT_EQ(ring("accentSwatch_teal"), 0.0);
    page_->click(item("accentSwatch_teal"));
    EXPECT_EQ(defaults().stringValue("notch_color"), "teal");
    EXPECT_EQ(fixture_.overlayRefreshes, 1);
    EXPECT_EQ(ring("accentSwatch_teal"), 1.0);
    EXPECT_EQ(ring("accentSwatch_green"), 0.0);
    // The keyboard reaches the swatches too.
    keyOn(item("accentSwatch_pink"), Qt::Key_Space);
    EXPECT_EQ(defaults().stringValue("notch_color"), "pink");
}

// A screen reader hears each picker of the page (the overlays, the accent colours, the pill's places)
// as radio buttons with the chosen one checked: as the page opens, after a click on another, after a
// second click on the chosen one, and after a choice made away from the page.
TEST_F(OverlaySoundSettingsViewTest, ScreenReadersHearEachPickerAsRadioButtonsWithTheChosenOneChecked) {
    using ::testing::ElementsAre;
    testing::ScreenReader reader;
    defaults().set("overlay_style", std::string("notch"));
    defaults().set("notch_style", std::string("island"));
    open();
    QObject* model = page_->model("overlaySoundSettings");
    ASSERT_NE(model, nullptr);
    const auto checked = [&](const char* prefix) {
        return reader.checkedUnder(page_->view().contentItem(), prefix);
    };

    EXPECT_THAT(checked("overlayOption_"), ElementsAre("Top-centre bar"));
    EXPECT_THAT(checked("accentSwatch_"), ElementsAre("Green"));
    page_->click(item("accentSwatch_teal"));
    EXPECT_THAT(checked("accentSwatch_"), ElementsAre("Teal"));
    page_->click(item("accentSwatch_teal"));
    EXPECT_THAT(checked("accentSwatch_"), ElementsAre("Teal"));
    EXPECT_EQ(defaults().stringValue("notch_color"), "teal");
    QMetaObject::invokeMethod(model, "selectNotchColor", Q_ARG(QString, QStringLiteral("pink")));
    page_->settle();
    EXPECT_THAT(checked("accentSwatch_"), ElementsAre("Pink"));

    page_->click(item("overlayOption_floatingPill"));
    EXPECT_THAT(checked("overlayOption_"), ElementsAre("Floating pill"));
    page_->click(item("overlayOption_floatingPill"));
    EXPECT_THAT(checked("overlayOption_"), ElementsAre("Floating pill"));
    EXPECT_EQ(defaults().stringValue("overlay_style"), "pill");
    EXPECT_THAT(checked("pillPosition_"), ElementsAre("Bottom center"));
    page_->click(item("pillPosition_topRight"));
    EXPECT_THAT(checked("pillPosition_"), ElementsAre("Top right"));
    page_->click(item("pillPosition_topRight"));
    EXPECT_THAT(checked("pillPosition_"), ElementsAre("Top right"));
    keyOn(item("pillPosition_center"), Qt::Key_Space);
    EXPECT_THAT(checked("pillPosition_"), ElementsAre("Center"));
    EXPECT_TRUE(item("pillPosition_center")->hasActiveFocus());
    defaults().set("pill_position", std::string("left"));
    page_->settle();
    EXPECT_THAT(checked("pillPosition_"), ElementsAre("Middle left"));
    QMetaObject::invokeMethod(model, "selectOverlayChoice",
                              Q_ARG(QString, QStringLiteral("minimalistNotch")));
    page_->settle();
    EXPECT_THAT(checked("overlayOption_"), ElementsAre("Minimalist top band"));

    // The rows made again when the tray icon is hidden (one of them warns then) are heard the same way.
    app().hideMenuBarIcon.set(true);
    page_->settle();
    EXPECT_TRUE(shown(page_->item("optionWarning", item("overlayOption_menuBarOnly"))));
    EXPECT_THAT(checked("overlayOption_"), ElementsAre("Minimalist top band"));

    // The keyboard chooses too, and stays on the choice: Space on a swatch, Return on a row.
    keyOn(item("accentSwatch_teal"), Qt::Key_Space);
    EXPECT_THAT(checked("accentSwatch_"), ElementsAre("Teal"));
    EXPECT_TRUE(item("accentSwatch_teal")->hasActiveFocus());
    keyOn(item("overlayOption_dropdownPill"), Qt::Key_Return);
    EXPECT_THAT(checked("overlayOption_"), ElementsAre("Drop-down pill"));
    EXPECT_TRUE(item("overlayOption_dropdownPill")->hasActiveFocus());
    EXPECT_EQ(defaults().stringValue("notch_style"), "dropdownPill");
    page_->picture("settings-overlay-sound-screen-reader.png");
}

TEST_F(OverlaySoundSettingsViewTest, TogglesWriteTheirSettings) {
    open();
    page_->click(item("livePreviewToggleSwitch"));
    EXPECT_EQ(defaults().boolValue("live_transcript_preview"), true);
    page_->click(item("muteAudioToggleSwitch"));
    EXPECT_TRUE(app().dictationAudioInterruptionEnabled());
    EXPECT_EQ(defaults().boolValue("dictation_audio_interruption_enabled"), true);
    keyOn(item("volumeSlider"), Qt::Key_Right);
    EXPECT_FLOAT_EQ(app().soundVolume(), 0.6f);
    EXPECT_EQ(item("volumePercent")->property("text").toString(), "60%");
    EXPECT_FLOAT_EQ(static_cast<float>(*defaults().doubleValue("sound_volume")), 0.6f);
}

TEST_F(OverlaySoundSettingsViewTest, VolumeSevenTenthsReadsSeventyPercent) {
    app().soundVolume.set(0.7f);
    open();
    EXPECT_EQ(item("volumePercent")->property("text").toString(), "70%");
}

TEST_F(OverlaySoundSettingsViewTest, PreviewShowsTheMutedHintAndPlaysTheStartSound) {
    fixture_.app.dictation.audio.muted = true;
    app().stopSoundName.set("Tink");
    open();
    EXPECT_FALSE(shown(item("mutedHint")));
    page_->click(item("previewButton"));
    EXPECT_EQ(fixture_.app.dictation.sounds.playedNames(), std::vector<std::string>{"Pop"});
    ASSERT_TRUE(processEventsUntil([&] { return item("mutedHint")->opacity() == 1.0; }));
    EXPECT_TRUE(shown(item("mutedHint")));
    page_->picture("settings-overlay-sound-muted-hint.png");

    // Unmuted and loud enough: the next preview takes the hint away.
    fixture_.app.dictation.audio.muted = false;
    fixture_.app.dictation.audio.volume = 0.5f;
    page_->click(item("previewButton"));
    ASSERT_TRUE(processEventsUntil([&] { return !shown(item("mutedHint")); }));
}

TEST_F(OverlaySoundSettingsViewTest, AlertSoundsOffDimAndDisableTheirControlsAndHideTheHint) {
    fixture_.app.dictation.audio.muted = true;
    open();
    page_->click(item("previewButton"));
    ASSERT_TRUE(processEventsUntil([&] { return item("mutedHint")->opacity() == 1.0; }));

    page_->click(item("alertSoundsToggleSwitch"));
    EXPECT_FALSE(app().alertSoundsEnabled());
    EXPECT_EQ(defaults().boolValue("alert_sounds_enabled"), false);
    // Taken away at once, not faded.
    EXPECT_FALSE(shown(item("mutedHint")));
    for (const char* name : {"volumeRow", "soundRows"}) {
        EXPECT_FALSE(item(name)->isEnabled()) << name;
        EXPECT_EQ(item(name)->opacity(), 0.5) << name;
    }
    EXPECT_FALSE(item("previewButton")->isEnabled());
    EXPECT_FALSE(item("volumeSlider")->isEnabled());
    EXPECT_FALSE(item("soundRow0Play")->isEnabled());
    EXPECT_FALSE(item("soundRow0Picker")->isEnabled());
    page_->picture("settings-overlay-sound-alerts-off.png");

    page_->click(item("alertSoundsToggleSwitch"));
    EXPECT_TRUE(item("previewButton")->isEnabled());
    EXPECT_EQ(item("volumeRow")->opacity(), 1.0);
}

TEST_F(OverlaySoundSettingsViewTest, SoundRowsPickPreviewAndKeepAStoredNameOutsideTheList) {
    app().errorSoundName.set("Chime");
    open();
    const std::vector<std::string> labels{"Recording start", "Recording stop", "Transcription complete",
                                          "Error", "Transform done"};
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string row = "soundRow" + std::to_string(i);
        EXPECT_EQ(item(row.c_str())->property("label").toString().toStdString(), labels[i]);
    }

    // "Recording stop" is "None": its play button has nothing to play.
    QQuickItem* stopPlay = item("soundRow1Play");
    EXPECT_FALSE(stopPlay->isEnabled());
    EXPECT_DOUBLE_EQ(stopPlay->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(item("soundRow0Play")->opacity(), 1.0);

    // The stored name outside the list is the sixteenth entry, selected.
    QQuickItem* errorPicker = item("soundRow3Picker");
    ASSERT_EQ(menuEntries(errorPicker).size(), 16);
    EXPECT_EQ(menuEntries(errorPicker).last(), "Chime");
    EXPECT_EQ(errorPicker->property("currentIndex").toInt(), 15);
    EXPECT_EQ(errorPicker->property("currentText").toString(), "Chime");
    // Choosing another name with the keyboard takes it out of the menu.
    keyOn(errorPicker, Qt::Key_Up);
    EXPECT_EQ(app().errorSoundName(), "Tink");
    EXPECT_EQ(defaults().stringValue("error_sound_name"), "Tink");
    EXPECT_EQ(menuEntries(errorPicker).size(), 15);
    EXPECT_EQ(errorPicker->property("currentText").toString(), "Tink");

    // Picking a sound for "Recording stop" enables its play button, which plays that sound.
    keyOn(item("soundRow1Picker"), Qt::Key_Down);
    EXPECT_EQ(app().stopSoundName(), "Basso");
    EXPECT_TRUE(stopPlay->isEnabled());
    page_->click(stopPlay);
    page_->click(item("soundRow4Play"));
    EXPECT_EQ(fixture_.app.dictation.sounds.playedNames(), (std::vector<std::string>{"Basso", "Pop"}));
}

TEST_F(OverlaySoundSettingsViewTest, ShowOnMenuFollowsConnectedDisplaysAndStoresTheChoice) {
    open();
    QQuickItem* picker = item("displayPicker");
    EXPECT_EQ(menuEntries(picker), (QStringList{"Active window (default)", "Primary display", "eDP-1"}));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);

    keyOn(picker, Qt::Key_Down);
    EXPECT_EQ(defaults().intValue("overlay_display_id"), -1);

    ScreenInfo external = FakeScreens::make(4242, 1280, 0, 1920, 1080);
    external.name = "HDMI-1";
    fixture_.screens.change({fixture_.screens.list[0], external});
    page_->settle();
    EXPECT_EQ(menuEntries(picker),
              (QStringList{"Active window (default)", "Primary display", "eDP-1", "HDMI-1"}));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1) << "the choice stays while the menu changes";
    keyOn(picker, Qt::Key_End);
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 4242);

    // Removed while chosen: the value stays and no entry is marked.
    fixture_.screens.change({fixture_.screens.list[0]});
    page_->settle();
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 4242);
    EXPECT_EQ(picker->property("currentIndex").toInt(), -1);
    keyOn(picker, Qt::Key_Home);
    EXPECT_EQ(defaults().intValue("overlay_display_id"), 0);
}

TEST_F(OverlaySoundSettingsViewTest, FootnotesFollowTheChoiceAndNameTheApplication) {
    defaults().set("overlay_style", std::string("notch"));
    defaults().set("notch_style", std::string("minimalist"));
    open();
    EXPECT_EQ(item("livePreviewFootnote")->property("text").toString(),
              "The floating pill and the top-centre bar show the transcript while you talk. Minimalist top "
              "band has no room for it and shows only the waveform.");
    EXPECT_NE(page_->withText("Talvora Dev restores the audio state it changed when dictation ends."),
              nullptr);
    page_->click(item("overlayOption_floatingPill"));
    EXPECT_TRUE(item("livePreviewFootnote")->property("text").toString().startsWith("The overlay shows"));
}

// In the settings window: the frame builds the page afresh each time its tab becomes current.
TEST_F(OverlaySoundSettingsViewTest, TheWindowShowsThePageAndRebuildsItWhenTheTabComesBack) {
    app().selectedSettingsTab.set(SettingsTab::OverlaySound);
    QtApplicationShell shell(makeWindowContentProvider("Talvora Dev", fixture_.services()));
    auto window = shell.makeWindow(testing::settingsWindowRequest("Talvora Dev"));
    QQuickView* view = static_cast<QtWindow&>(*window).view();
    ASSERT_EQ(view->status(), QQuickView::Ready);
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
    auto find = [&](const char* name) { return SettingsPage::findByName(view->contentItem(), name); };
    ASSERT_TRUE(processEventsUntil([&] { return find("overlaySoundPage") != nullptr; }));
    EXPECT_EQ(fixture_.screens.observerCount(), 1u) << "the display menu follows the displays while shown";
    EXPECT_TRUE(find("overlayOption_floatingPill")->property("selected").toBool());
    testing::saveViewPicture(*view, "settings-overlay-sound-window.png");

    app().selectedSettingsTab.set(SettingsTab::General);
    ASSERT_TRUE(processEventsUntil([&] { return find("overlaySoundPage") == nullptr; }));
    EXPECT_EQ(fixture_.screens.observerCount(), 0u);

    // Chosen elsewhere (the setup window) while the tab was away: shown when it comes back.
    defaults().set("overlay_style", std::string("menu_bar_only"));
    app().selectedSettingsTab.set(SettingsTab::OverlaySound);
    ASSERT_TRUE(processEventsUntil([&] { return find("overlaySoundPage") != nullptr; }));
    EXPECT_TRUE(find("overlayOption_menuBarOnly")->property("selected").toBool());
    EXPECT_FALSE(find("overlayOption_floatingPill")->property("selected").toBool());
    window->close();
}

} // namespace
} // namespace talvora
