#include "ui/settings/ShortcutsInputSettingsModel.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "context/UserTextInputAppStore.h"
#include "overlays/PillPosition.h"
#include "platform/DesktopShortcuts.h"
#include "ui/settings/DebugSettingsModel.h"
#include "ui/settings/PillPositionPickerModel.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <filesystem>
#include <string>
#include <vector>

namespace talvora {
namespace {

// Counts the emissions of a signal while it lives.
class Emissions {
public:
    template <class Sender, class Signal> Emissions(Sender* sender, Signal signal) {
        connection_ = QObject::connect(sender, signal, [this] { ++count_; });
    }
    ~Emissions() { QObject::disconnect(connection_); }
    int count() const { return count_; }
    void clear() { count_ = 0; }

private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

class ShortcutsInputSettingsModelTest : public ::testing::Test {
protected:
    ShortcutsInputSettingsModel& model() {
        if (!model_) {
            auto services = fixture_.services();
            model_ = std::make_unique<ShortcutsInputSettingsModel>(
                "Talvora Dev", ShortcutsInputSettingsModel::Services{
                                   services.appState, services.permissions, services.alwaysPasteApps,
                                   services.installedApplication, &desktopShortcuts_});
        }
        return *model_;
    }
    AppState& app() { return *fixture_.appState; }
    SettingsStore& defaults() { return fixture_.app.defaults; }

    testing::WindowServicesFixture fixture_;
    testing::TempDir folder_;
    DesktopShortcutsStatus desktopShortcuts_{
        DesktopShortcutsState{DesktopShortcutsState::Route::KeyboardGrabs, {}, ""}};
    std::unique_ptr<ShortcutsInputSettingsModel> model_;
};

TEST_F(ShortcutsInputSettingsModelTest, EachControlStoresItsSettingUnderItsKeyAtOnce) {
    struct Case {
        const char* property;
        QVariant value;
        const char* key;
        Value stored;
    };
    const std::vector<Case> cases{
        {"preserveClipboard", false, "preserve_clipboard", false},
        {"keepInClipboardHistory", true, "keep_dictation_in_clipboard_history", true},
        {"pressEnterEnabled", false, "press_enter_voice_command_enabled", false},
        {"scratchThatEnabled", false, "scratch_that_command_enabled", false},
        {"wakeCommandsEnabled", false, "wake_commands_enabled", false},
        {"plainWakeWordEnabled", true, "plain_talvora_wake_word_enabled", true},
        {"wakeScreenContextEnabled", false, "wake_screen_context_enabled", false},
        {"commandModeEnabled", true, "command_mode_enabled", true},
        {"commandModeStyleIndex", 1, "command_mode_style", "manual"},
        {"manualModifierIndex", 3, "command_mode_manual_modifier", "shift"},
        // Off the slider's steps: the nearest step is stored.
        {"startDelay", 0.03, "shortcut_start_delay", 0.025},
        {"stopDelay", 1.7, "shortcut_stop_delay", 1.0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(model().setProperty(c.property, c.value)) << c.property;
        EXPECT_EQ(defaults().object(c.key), c.stored) << c.property;
    }
    EXPECT_EQ(model().startDelayText(), "25 ms");
    EXPECT_EQ(model().stopDelayText(), "1000 ms");
    EXPECT_EQ(model().commandModeStyleIndex(), 1);
    EXPECT_TRUE(model().commandModeManual());
    EXPECT_EQ(model().manualModifierIndex(), 3);
}

TEST_F(ShortcutsInputSettingsModelTest, DefaultsAsAFreshControllerHasThem) {
    EXPECT_TRUE(model().preserveClipboard());
    EXPECT_FALSE(model().keepInClipboardHistory());
    EXPECT_TRUE(model().pressEnterEnabled());
    EXPECT_TRUE(model().scratchThatEnabled());
    EXPECT_TRUE(model().wakeCommandsEnabled());
    EXPECT_FALSE(model().plainWakeWordEnabled());
    EXPECT_TRUE(model().wakeScreenContextEnabled());
    EXPECT_FALSE(model().commandModeEnabled());
    EXPECT_EQ(model().commandModeStyleIndex(), 0);
    EXPECT_EQ(model().manualModifierIndex(), 2) << "Alt (the option modifier)";
    EXPECT_EQ(model().startDelayText(), "0 ms");
    EXPECT_FALSE(model().macroEditorOpen());
}

TEST_F(ShortcutsInputSettingsModelTest, EditModeCollisionShowsOnlyWhileEditModeIsOnInManualStyle) {
    ShortcutBinding optionSpace;
    optionSpace.keyCode = ShortcutKeyCode::kSpace;
    optionSpace.keyDisplay = "Space";
    optionSpace.modifiers = ShortcutModifiers::option();
    optionSpace.kind = ShortcutBindingKind::Key;
    ASSERT_EQ(app().setShortcut(ShortcutBinding::forPreset(ShortcutPreset::FnKey), ShortcutRole::Hold),
              std::nullopt);
    ASSERT_EQ(app().setShortcut(optionSpace, ShortcutRole::Toggle), std::nullopt);
    ASSERT_EQ(app().setShortcut(ShortcutBinding::disabled(), ShortcutRole::CopyAgain), std::nullopt);

    model().setManualModifierIndex(2); // Alt, the option modifier
    model().setCommandModeStyleIndex(1);
    EXPECT_EQ(model().commandModeValidationMessage(), "") << "Edit Mode is off";
    Emissions redraws(&model(), &ShortcutsInputSettingsModel::changed);
    model().setCommandModeEnabled(true);
    EXPECT_GT(redraws.count(), 0);
    EXPECT_EQ(model().commandModeValidationMessage(), "That modifier is already part of the tap shortcut.");
    model().setCommandModeStyleIndex(0);
    EXPECT_EQ(model().commandModeValidationMessage(), "");
    model().setCommandModeStyleIndex(1);
    model().setManualModifierIndex(3); // Shift collides with nothing
    EXPECT_EQ(model().commandModeValidationMessage(), "");
    // A change of the shortcuts elsewhere shows at once.
    ShortcutBinding shiftSpace = optionSpace;
    shiftSpace.modifiers = ShortcutModifiers::shift();
    redraws.clear();
    ASSERT_EQ(app().setShortcut(shiftSpace, ShortcutRole::Toggle), std::nullopt);
    EXPECT_GT(redraws.count(), 0);
    EXPECT_EQ(model().commandModeValidationMessage(), "That modifier is already part of the tap shortcut.");
}

TEST_F(ShortcutsInputSettingsModelTest, WarningsFollowTheControllerAndReCheckClearsThem) {
    EXPECT_FALSE(model().showsAccessibilityLostBanner());
    Emissions redraws(&model(), &ShortcutsInputSettingsModel::changed);
    app().accessibilityLostAfterUpdate.set(true);
    app().hasAccessibility.set(false);
    app().hotkeyMonitoringErrorMessage.set("The shortcut engine could not start.");
    EXPECT_GE(redraws.count(), 3);
    EXPECT_TRUE(model().showsAccessibilityLostBanner());
    EXPECT_TRUE(model().showsShortcutsBanner());
    EXPECT_EQ(model().shortcutEngineError(), "The shortcut engine could not start.");
    EXPECT_THAT(model().shortcutsBannerExplanation().toStdString(), ::testing::HasSubstr("Talvora Dev"));

    fixture_.app.permissions.accessibilityTrusted = true;
    app().startHotkeyMonitoring();
    model().recheck();
    EXPECT_FALSE(model().showsAccessibilityLostBanner());
    EXPECT_FALSE(model().showsShortcutsBanner());
    EXPECT_EQ(model().shortcutEngineError(), "");
}

// Where the desktop owns the keys, what it reported back decides whether the shortcuts warning shows,
// whatever accessibility says; the warning follows the desktop's reports as they change.
TEST_F(ShortcutsInputSettingsModelTest, TheShortcutsWarningFollowsTheKeysTheDesktopReportsBack) {
    using Route = DesktopShortcutsState::Route;
    app().hasAccessibility.set(false);
    app().hotkeyMonitoringErrorMessage.set("Global shortcuts are unavailable in this session.");
    const auto commandKey = [](bool installed, std::string key) {
        DesktopShortcutsState state{Route::Unavailable, {}, ""};
        state.commandShortcut = DesktopShortcutsState::CommandShortcut{installed, std::move(key), ""};
        return state;
    };
    const auto portal = [](bool answered, std::string hold, std::string problem = "") {
        DesktopShortcutsState state{
            Route::DesktopPortal, {{"hold", "Hold to dictate", std::move(hold)}}, std::move(problem)};
        state.answered = answered;
        return state;
    };
    struct Case {
        const char* what;
        DesktopShortcutsState state;
        bool warns;
    };
    const std::vector<Case> cases{
        {"nothing sees the keyboard, no desktop shortcut", {Route::Unavailable, {}, ""}, true},
        {"the desktop's shortcut offered, not added", commandKey(false, ""), true},
        {"the desktop's shortcut added without a key", commandKey(true, ""), true},
        {"the desktop's shortcut added on a key", commandKey(true, "Ctrl+Alt+D"), false},
        {"the portal has not answered", portal(false, ""), true},
        {"the portal answered with no key", portal(true, ""), true},
        {"the portal bound the hold key", portal(true, "Right Alt"), false},
        {"the portal failed", portal(true, "Right Alt", "The desktop refused."), true},
    };
    for (const Case& c : cases) {
        desktopShortcuts_.update({Route::KeyboardGrabs, {}, ""});
        ASSERT_TRUE(model().showsShortcutsBanner());
        Emissions redraws(&model(), &ShortcutsInputSettingsModel::changed);
        desktopShortcuts_.update(c.state);
        EXPECT_EQ(model().showsShortcutsBanner(), c.warns) << c.what;
        if (!c.warns) {
            EXPECT_GT(redraws.count(), 0) << c.what;
        }
    }
}

TEST_F(ShortcutsInputSettingsModelTest,
       ReGrantSwitchesTheInterfaceOnAsksAndOpensSettingsOnlyWhenStillUntrusted) {
    auto& permissions = fixture_.app.permissions;
    auto& workspace = fixture_.app.workspace;
    permissions.accessibilityInterfaceEnabled = false;
    permissions.accessibilityTrusted = false;
    model().regrantAccessibility();
    EXPECT_EQ(permissions.accessibilityInterfaceEnableRequests, 1);
    EXPECT_EQ(permissions.accessibilityPrompts, 1);
    EXPECT_THAT(workspace.openedURLs, ::testing::ElementsAre(::testing::EndsWith("Privacy_Accessibility")));

    permissions.trustAfterPrompt = true;
    model().regrantAccessibility();
    EXPECT_EQ(permissions.accessibilityInterfaceEnableRequests, 1) << "already on";
    EXPECT_EQ(workspace.openedURLs.size(), 1u) << "trusted now: nothing to open";
}

TEST_F(ShortcutsInputSettingsModelTest, AlwaysPasteRowsFollowTheStoreAndRemoveStoresAtOnce) {
    const std::filesystem::path icon = folder_.path() / "terminal.png";
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::darkGray);
    ASSERT_TRUE(picture.save(QString::fromStdString(icon.string())));
    fixture_.installedApplications = {
        {"org.gnome.Terminal", {"Terminal", icon.string()}},
        {"org.example.Gone", {"Gone", (folder_.path() / "missing.png").string()}}};
    fixture_.app.dictation.alwaysPasteApps.add("org.example.Gone");
    auto& store = fixture_.app.dictation.alwaysPasteApps;
    store.add("kitty");
    store.add("org.gnome.Terminal");
    auto rows = model().alwaysPasteApps();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()["iconSource"], "") << "an icon file that is not there is not offered";
    rows.removeFirst();
    EXPECT_EQ(rows[1].toMap()["iconSource"].toString(),
              "image://applicationIcon/" + QUrl::toPercentEncoding(QString::fromStdString(icon.string())));
    EXPECT_EQ(rows[0].toMap()["title"], "kitty");
    EXPECT_EQ(rows[0].toMap()["subtitle"], QString::fromUtf8("Not installed \u2014 kitty"));
    EXPECT_EQ(rows[0].toMap()["installed"], false);
    EXPECT_EQ(rows[1].toMap()["title"], "Terminal");
    EXPECT_EQ(rows[1].toMap()["subtitle"], "org.gnome.Terminal");

    Emissions redraws(&model(), &ShortcutsInputSettingsModel::alwaysPasteAppsChanged);
    model().removeAlwaysPasteApp("KITTY");
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(defaults().stringArrayValue("user_text_input_apps"),
              (std::vector<std::string>{"org.example.Gone", "org.gnome.Terminal"}));
    // Accepted on the Copy card while the page is open: it shows at once.
    store.add("alacritty");
    EXPECT_EQ(redraws.count(), 2);
    EXPECT_EQ(model().alwaysPasteApps().size(), 3);
}

TEST_F(ShortcutsInputSettingsModelTest, MacroSheetAddsEditsAndCancelsWithoutStoringBeforeSave) {
    model().addMacro();
    EXPECT_TRUE(model().macroEditorOpen());
    EXPECT_EQ(model().macroEditorTitle(), "Add Macro");
    EXPECT_FALSE(model().macroEditorCanSave());
    model().setMacroEditorCommand("  sig ");
    model().setMacroEditorPayload("Best,\nAda");
    EXPECT_TRUE(model().macroEditorCanSave());
    EXPECT_FALSE(defaults().contains("voice_macros")) << "nothing stored before Save";
    model().saveMacroEditor();
    EXPECT_FALSE(model().macroEditorOpen());
    ASSERT_EQ(app().voiceMacros().size(), 1u);
    const VoiceMacro saved = app().voiceMacros()[0];
    EXPECT_EQ(saved.command, "sig");
    const auto data = defaults().dataValue("voice_macros");
    ASSERT_TRUE(data);
    auto stored = VoiceMacro::decodeList(std::string(data->begin(), data->end()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, app().voiceMacros());

    model().editMacro(QString::fromStdString(saved.id.string()));
    EXPECT_EQ(model().macroEditorTitle(), "Edit Macro");
    EXPECT_EQ(model().macroEditorCommand(), "sig");
    EXPECT_EQ(model().macroEditorPayload(), "Best,\nAda");
    model().setMacroEditorCommand("changed");
    model().cancelMacroEditor();
    EXPECT_EQ(app().voiceMacros()[0], saved) << "Cancel writes nothing";

    // The page built again starts with no sheet open.
    model().addMacro();
    model().disappeared();
    EXPECT_FALSE(model().macroEditorOpen());

    model().deleteMacro(QString::fromStdString(saved.id.string()));
    EXPECT_TRUE(app().voiceMacros().empty());
    model().deleteMacro("not an id");
    EXPECT_TRUE(app().voiceMacros().empty());
}

TEST(DebugSettingsModelTest, OverlayButtonFollowsTheControllerAndTheSwitchWritesThrough) {
    testing::WindowServicesFixture fixture;
    AppState& app = *fixture.appState;
    DebugSettingsModel model(app);
    EXPECT_EQ(model.debugOverlayButtonTitle(), "Debug Overlay");
    model.toggleDebugOverlay();
    EXPECT_TRUE(app.isDebugOverlayActive());
    EXPECT_EQ(model.debugOverlayButtonTitle(), "Stop Debug Overlay");
    // Built again (the tab left and opened again) while it runs.
    DebugSettingsModel again(app);
    EXPECT_EQ(again.debugOverlayButtonTitle(), "Stop Debug Overlay");
    again.toggleDebugOverlay();
    EXPECT_FALSE(app.isDebugOverlayActive());
    EXPECT_EQ(model.debugOverlayButtonTitle(), "Debug Overlay");

    Emissions redraws(&model, &DebugSettingsModel::changed);
    app.debugShowsUpdateReminderAfterDictation.set(true);
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_TRUE(model.showsUpdateReminderAfterDictation());
    model.setShowsUpdateReminderAfterDictation(false);
    EXPECT_FALSE(app.debugShowsUpdateReminderAfterDictation());
}

TEST(PillPositionPickerModelTest, StoresTheChosenPlaceAndNamesTheStoredOne) {
    SettingsStore defaults;
    PillPositionPickerModel model(defaults);
    EXPECT_EQ(model.selection(), "bottom") << "nothing stored: the default place";
    EXPECT_EQ(model.caption(), "Bottom center");
    ASSERT_EQ(model.rows().size(), 3);

    Emissions redraws(&model, &PillPositionPickerModel::changed);
    model.setSelection("right");
    EXPECT_EQ(defaults.stringValue(kPillPositionStorageKey), "right");
    EXPECT_EQ(model.caption(), "Middle right");
    EXPECT_EQ(redraws.count(), 1);
    model.setSelection("right");
    EXPECT_EQ(redraws.count(), 1) << "choosing the chosen place again changes nothing";
    model.setSelection("somewhere");
    EXPECT_EQ(defaults.stringValue(kPillPositionStorageKey), "right");

    defaults.set(kPillPositionStorageKey, "sideways"); // written by an older or newer version
    EXPECT_EQ(redraws.count(), 2);
    EXPECT_EQ(model.selection(), "sideways") << "no place is shown as chosen";
    EXPECT_EQ(model.caption(), "Bottom center");
    model.setSelection("bottom");
    EXPECT_EQ(defaults.stringValue(kPillPositionStorageKey), "bottom");
}

} // namespace
} // namespace talvora
