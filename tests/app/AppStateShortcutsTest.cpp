// The four dictation shortcuts: loading and migration, validation, the Edit Mode warnings, the derived
// texts and the running shortcut engine.
#include "ShortcutCore/ShortcutKeyCode.h"
#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "platform/fake/FakeKeyboardMap.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace talvora {
namespace {

using ::testing::SizeIs;

ShortcutBinding key(KeyCode code, std::string display,
                    ShortcutModifiers modifiers = ShortcutModifiers::none()) {
    ShortcutBinding b;
    b.keyCode = code;
    b.keyDisplay = std::move(display);
    b.modifiers = modifiers;
    b.kind = ShortcutBindingKind::Key;
    return b;
}

ShortcutBinding fn() { return ShortcutBinding::forPreset(ShortcutPreset::FnKey); }
ShortcutBinding f5() { return ShortcutBinding::forPreset(ShortcutPreset::F5); }
ShortcutBinding rightOption() { return ShortcutBinding::forPreset(ShortcutPreset::RightOption); }
ShortcutBinding esc() { return ShortcutBinding::defaultCancel(); }
ShortcutBinding f6() { return key(ShortcutKeyCode::kF6, "F6"); }
ShortcutBinding optionK() { return key(ShortcutKeyCode::kK, "K", ShortcutModifiers::option()); }

struct AppStateShortcutsTest : ::testing::Test, testing::FakeAppServices {
    std::unique_ptr<AppState> state;

    AppState& start() {
        state = std::make_unique<AppState>(makeServices());
        main.runPending();
        return *state;
    }
    std::optional<ShortcutBinding> stored(const char* key) {
        auto data = defaults.dataValue(key);
        if (!data) return std::nullopt;
        return ShortcutBinding::decode(*data);
    }
    void store(const char* key, const ShortcutBinding& binding) { defaults.set(key, binding.encodedData()); }
};

// ---- Loading ----

TEST_F(AppStateShortcutsTest, FirstLaunchDerivesHoldAndTapAndStoresOnlyThose) {
    AppState& s = start();
    EXPECT_EQ(s.holdShortcut(), fn());
    EXPECT_EQ(s.toggleShortcut(), fn().withAddedModifiers(ShortcutModifiers::command()));
    EXPECT_EQ(s.copyAgainShortcut(), ShortcutBinding::disabled());
    EXPECT_EQ(s.cancelShortcut(), esc());
    EXPECT_EQ(stored("hold_shortcut"), s.holdShortcut());
    EXPECT_EQ(stored("toggle_shortcut"), s.toggleShortcut());
    for (const char* absent :
         {"copy_again_shortcut", "cancel_shortcut", "saved_hold_custom_shortcut",
          "saved_toggle_custom_shortcut", "saved_copy_again_custom_shortcut", "saved_cancel_custom_shortcut"})
        EXPECT_FALSE(defaults.contains(absent)) << absent;
}

TEST_F(AppStateShortcutsTest, TheLegacyPresetChoosesTheDefaultsAndIsNeverTouched) {
    defaults.set("hotkey_option", Value(std::string("f5")));
    AppState& s = start();
    EXPECT_EQ(s.holdShortcut(), f5());
    EXPECT_EQ(s.holdShortcut().kind, ShortcutBindingKind::Key);
    EXPECT_EQ(s.toggleShortcut(), f5().withAddedModifiers(ShortcutModifiers::command()));
    EXPECT_EQ(stored("hold_shortcut"), f5());
    EXPECT_EQ(defaults.stringValue("hotkey_option"), "f5");
}

TEST_F(AppStateShortcutsTest, TheFirstLaunchTakesAPresetTheKeyboardCanPressWithoutLosingAKeyForTyping) {
    namespace K = ShortcutKeyCode;
    const std::set<std::uint16_t> usKeys{K::kA, K::kF5, K::kOption, K::kRightOption, K::kCommand};
    std::set<std::uint16_t> withFn = usKeys;
    withFn.insert(K::kFunction);
    std::set<std::uint16_t> noRightAlt = usKeys;
    noRightAlt.erase(K::kRightOption);
    struct Case {
        const char* what;
        std::optional<KeyboardMapReading> keyboard;
        std::optional<std::string> legacy;
        ShortcutBinding hold;
        bool logsChoice;
    };
    const Case cases[] = {
        {"a keyboard with an Fn key", KeyboardMapReading{withFn, false}, std::nullopt, fn(), true},
        {"no Fn key, Right Alt is Alt", KeyboardMapReading{usKeys, false}, std::nullopt, rightOption(), true},
        {"no Fn key, Right Alt is AltGr", KeyboardMapReading{usKeys, true}, std::nullopt, f5(), true},
        {"no Fn key and no right Alt key", KeyboardMapReading{noRightAlt, false}, std::nullopt, f5(), true},
        {"an unreadable keyboard", std::nullopt, std::nullopt, fn(), true},
        {"a legacy F5 beside an Fn key", KeyboardMapReading{withFn, false}, "f5", f5(), false},
        {"a legacy Right Option beside AltGr", KeyboardMapReading{usKeys, true}, "rightOption", rightOption(),
         false},
        {"a legacy Fn without an Fn key", KeyboardMapReading{usKeys, false}, "fn", fn(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.remove("hold_shortcut");
        defaults.remove("toggle_shortcut");
        if (c.legacy)
            defaults.set("hotkey_option", Value(*c.legacy));
        else
            defaults.remove("hotkey_option");
        FakeKeyboardMap keyboard;
        keyboard.reading = c.keyboard;
        dictation.services.keyboardMap = &keyboard;
        testing::LogCapture log;
        AppState& s = start();
        EXPECT_EQ(s.holdShortcut(), c.hold);
        EXPECT_EQ(s.toggleShortcut(), c.hold.withAddedModifiers(ShortcutModifiers::command()));
        EXPECT_EQ(stored("hold_shortcut"), c.hold);
        EXPECT_EQ(stored("toggle_shortcut"), s.toggleShortcut());
        EXPECT_EQ(keyboard.reads, c.logsChoice ? 1 : 0);
        EXPECT_EQ(log.contains("first shortcuts"), c.logsChoice);
        state.reset();
        dictation.services.keyboardMap = nullptr;
        // The next launch finds both stored and neither reads the keyboard nor logs again.
        FakeKeyboardMap other;
        other.reading = KeyboardMapReading{noRightAlt, true};
        dictation.services.keyboardMap = &other;
        testing::LogCapture again;
        EXPECT_EQ(start().holdShortcut(), c.hold);
        EXPECT_EQ(other.reads, 0);
        EXPECT_FALSE(again.contains("first shortcuts"));
        state.reset();
        dictation.services.keyboardMap = nullptr;
    }
}

TEST_F(AppStateShortcutsTest, StoredBindingsStayWhateverTheKeyboard) {
    store("hold_shortcut", fn());
    store("toggle_shortcut", f6());
    FakeKeyboardMap keyboard;
    keyboard.reading = KeyboardMapReading{{ShortcutKeyCode::kF5}, true};
    dictation.services.keyboardMap = &keyboard;
    AppState& s = start();
    EXPECT_EQ(s.holdShortcut(), fn());
    EXPECT_EQ(s.toggleShortcut(), f6());
    EXPECT_EQ(stored("hold_shortcut"), fn());
    EXPECT_EQ(stored("toggle_shortcut"), f6());
    EXPECT_EQ(keyboard.reads, 0);
    state.reset();
    dictation.services.keyboardMap = nullptr;
}

// A switch to a layout that types with a shortcut's key (Right Alt becoming AltGr): the hold and tap
// shortcuts on it move to what a first launch would choose on this keyboard, and the user is told once.
// A layout that types with a shortcut's key (us → de makes Right Alt AltGr) suspends that shortcut while
// it lasts: the layout-safe first shortcut stands in and the user is told which; the user's binding stays
// stored, and works again (said briefly) once the layout gives the key back.
TEST_F(AppStateShortcutsTest, AShortcutKeyTheLayoutTypesWithIsSuspendedUntilTheLayoutGivesItBack) {
    namespace K = ShortcutKeyCode;
    const std::set<std::uint16_t> deKeys{K::kA, K::kF5, K::kOption, K::kRightOption, K::kCommand};
    struct Case {
        const char* what;
        ShortcutBinding hold, toggle;
        std::set<std::uint16_t> typingKeys;
        ShortcutBinding workingHold, workingToggle;
        bool told;
    };
    const ShortcutBinding superRightAlt = rightOption().withAddedModifiers(ShortcutModifiers::command());
    const ShortcutBinding superF5 = f5().withAddedModifiers(ShortcutModifiers::command());
    const Case cases[] = {
        {"hold and tap on Right Alt", rightOption(), superRightAlt, {K::kRightOption}, f5(), superF5, true},
        {"only the hold on Right Alt", rightOption(), f6(), {K::kRightOption}, f5(), f6(), true},
        {"only the tap on Right Alt", fn(), superRightAlt, {K::kRightOption}, fn(), superF5, true},
        {"the shortcuts are elsewhere", f6(), optionK(), {K::kRightOption}, f6(), optionK(), false},
        {"the layout types with nothing of ours", rightOption(), superRightAlt, {}, rightOption(),
         superRightAlt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store("hold_shortcut", c.hold);
        store("toggle_shortcut", c.toggle);
        FakeKeyboardMap keyboard;
        keyboard.reading = KeyboardMapReading{deKeys, true};
        dictation.services.keyboardMap = &keyboard;
        AppState& s = start();
        s.startHotkeyMonitoring();
        dictation.overlay.calls.clear();
        s.shortcutKeysTypeCharacters(c.typingKeys);
        main.runPending();
        // The key that works meanwhile runs, and is what the menu names.
        EXPECT_EQ(s.hotkeyManager().configuration().hold, c.workingHold);
        EXPECT_EQ(s.hotkeyManager().configuration().toggle, c.workingToggle);
        EXPECT_EQ(s.effectiveHoldShortcut(), c.workingHold);
        EXPECT_EQ(s.shortcutStatusText(),
                  "Hold " + c.workingHold.displayName() + " or tap " + c.workingToggle.displayName() +
                      " to dictate");
        // The user's choice stays, in memory and stored, and its keys stay watched.
        EXPECT_EQ(s.holdShortcut(), c.hold);
        EXPECT_EQ(s.toggleShortcut(), c.toggle);
        EXPECT_EQ(stored("hold_shortcut"), c.hold);
        EXPECT_EQ(stored("toggle_shortcut"), c.toggle);
        EXPECT_TRUE(s.shortcutKeysToWatch().contains(c.hold.keyCode));
        EXPECT_TRUE(s.shortcutKeysToWatch().contains(c.toggle.keyCode));
        const std::vector<std::string> suspended{
            "notice(Right Alt types characters in this keyboard layout. Until you switch back, hold " +
            c.workingHold.displayName() + " to dictate.)"};
        EXPECT_EQ(dictation.overlay.calls, c.told ? suspended : std::vector<std::string>{});
        // The same news again (the source restarted on the new keys) says nothing more.
        dictation.overlay.calls.clear();
        s.shortcutKeysTypeCharacters(c.typingKeys);
        main.runPending();
        EXPECT_TRUE(dictation.overlay.calls.empty());

        // de → us: the user's keys work again.
        main.advance(DictationOverlay::kNoticeSeconds);
        s.shortcutKeysTypeCharacters({});
        main.runPending();
        EXPECT_EQ(s.hotkeyManager().configuration().hold, c.hold);
        EXPECT_EQ(s.hotkeyManager().configuration().toggle, c.toggle);
        EXPECT_EQ(dictation.overlay.calls, c.told ? std::vector<std::string>{"notice(Right Alt starts a "
                                                                             "dictation again.)"}
                                                  : std::vector<std::string>{});
        s.stopHotkeyMonitoring();
        state.reset();
        dictation.services.keyboardMap = nullptr;
    }

    // After a restart under the layout that types with the key, the stored choice is still the user's.
    store("hold_shortcut", rightOption());
    store("toggle_shortcut", superRightAlt);
    FakeKeyboardMap keyboard;
    keyboard.reading = KeyboardMapReading{deKeys, true};
    dictation.services.keyboardMap = &keyboard;
    AppState& s = start();
    s.shortcutKeysTypeCharacters({K::kRightOption});
    main.runPending();
    EXPECT_EQ(s.holdShortcut(), rightOption());
    EXPECT_EQ(stored("hold_shortcut"), rightOption());
    EXPECT_EQ(s.effectiveHoldShortcut(), f5());
    state.reset();
    dictation.services.keyboardMap = nullptr;
}

// Where the desktop's shortcut service owns the keys, the first shortcuts are ones it takes as triggers
// (a key with modifiers, never a modifier alone); bindings already stored stay as they are.
TEST_F(AppStateShortcutsTest, ADesktopThatOwnsTheKeysGetsFirstShortcutsItCanBind) {
    dictation.services.desktopOwnsShortcutKeys = true;
    FakeKeyboardMap keyboard;
    keyboard.reading = KeyboardMapReading{{ShortcutKeyCode::kRightOption}, false};
    dictation.services.keyboardMap = &keyboard;
    const ShortcutBinding hold = AppState::desktopServiceFirstRunHold();
    EXPECT_EQ(hold.kind, ShortcutBindingKind::Key);
    EXPECT_EQ(hold.keyCode, ShortcutKeyCode::kSpace);
    EXPECT_EQ(hold.modifiers, ShortcutModifiers::control() | ShortcutModifiers::option());
    {
        AppState& s = start();
        EXPECT_EQ(s.holdShortcut(), hold);
        EXPECT_EQ(s.toggleShortcut(), hold.withAddedModifiers(ShortcutModifiers::command()));
        EXPECT_EQ(stored("hold_shortcut"), hold);
        EXPECT_EQ(keyboard.reads, 0) << "the keyboard's keys do not matter there";
        state.reset();
    }
    store("hold_shortcut", rightOption());
    store("toggle_shortcut", f6());
    AppState& s = start();
    EXPECT_EQ(s.holdShortcut(), rightOption());
    EXPECT_EQ(s.toggleShortcut(), f6());
    state.reset();
    dictation.services.keyboardMap = nullptr;
}

// The menu's line names the keys the desktop assigned, never the recorded ones, and says so when it
// assigned none or has not answered.
TEST_F(AppStateShortcutsTest, TheMenuLineNamesTheDesktopsKeysWhereTheDesktopOwnsThem) {
    AppState& s = start();
    using Route = DesktopShortcutsState::Route;
    struct Case {
        DesktopShortcutsState desktop;
        std::string line;
    };
    const Case cases[] = {
        {{Route::DesktopPortal,
          {{"hold", "", "Ctrl+Alt+Space"}, {"toggle", "", "Meta+Ctrl+Alt+Space"}},
          "",
          true},
         "Hold Ctrl+Alt+Space or tap Meta+Ctrl+Alt+Space to dictate"},
        {{Route::DesktopPortal, {{"hold", "", ""}, {"toggle", "", "F9"}}, "", true}, "Tap F9 to dictate"},
        {{Route::DesktopPortal, {{"hold", "", ""}, {"toggle", "", ""}}, "", true},
         "No shortcut key assigned: set one in your desktop's keyboard shortcut settings"},
        {{Route::DesktopPortal, {{"hold", "", "Ctrl+Alt+Space"}}, "", false},
         "Waiting for your desktop's shortcut keys"},
        {{Route::DesktopPortal, {{"hold", "", "Ctrl+Alt+Space"}}, "the desktop portal stopped", true},
         "Global shortcuts unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        s.desktopShortcuts.set(c.desktop);
        EXPECT_EQ(s.shortcutStatusText(), c.line);
    }
    // Where to assign a key is named as the session's desktop names it.
    const std::pair<DesktopKind, std::string> places[] = {
        {DesktopKind::KDE, "No shortcut key assigned: set one in System Settings \u25B8 Shortcuts"},
        {DesktopKind::GNOME,
         "No shortcut key assigned: set one in GNOME's Settings \u25B8 Keyboard \u25B8 Keyboard Shortcuts"},
        {DesktopKind::Sway, "No shortcut key assigned: set one in sway's config file"},
    };
    for (const auto& [desktop, line] : places) {
        SCOPED_TRACE(line);
        DesktopShortcutsState none{Route::DesktopPortal, {{"hold", "", ""}, {"toggle", "", ""}}, "", true};
        none.desktop = desktop;
        s.desktopShortcuts.set(none);
        EXPECT_EQ(s.shortcutStatusText(), line);
    }
    s.desktopShortcuts.set(std::nullopt);
    EXPECT_EQ(s.shortcutStatusText(), "Hold " + s.holdShortcut().displayName() + " or tap " +
                                          s.toggleShortcut().displayName() + " to dictate");
}

TEST_F(AppStateShortcutsTest, DamagedOrImpossibleStoredBindingsAreReplacedAsTheirRoleRequires) {
    const Data garbage{'{', 'x'};
    defaults.set("hold_shortcut", garbage);
    defaults.set("copy_again_shortcut", garbage);
    store("cancel_shortcut", rightOption()); // a lone modifier cannot cancel
    defaults.set("saved_toggle_custom_shortcut", garbage);
    AppState& s = start();
    EXPECT_EQ(s.holdShortcut(), fn());
    EXPECT_EQ(stored("hold_shortcut"), fn()); // written back at once
    EXPECT_EQ(s.copyAgainShortcut(), ShortcutBinding::disabled());
    EXPECT_EQ(defaults.dataValue("copy_again_shortcut"), garbage); // stays until the user sets it
    EXPECT_EQ(s.cancelShortcut(), esc());
    EXPECT_EQ(stored("cancel_shortcut"), esc());
    EXPECT_EQ(s.savedToggleCustomShortcut(), std::nullopt); // the default tap is a preset: no fallback
    EXPECT_FALSE(defaults.contains("saved_toggle_custom_shortcut"));
}

TEST_F(AppStateShortcutsTest, UnreadableStoredBindingsAreKeptAsideAndLoggedBeforeTheDefaultReplacesThem) {
    const Value wrongType(std::string("F6"));
    const Value damaged(Data{'{', 'x'});
    defaults.set("hold_shortcut", wrongType);
    defaults.set("saved_toggle_custom_shortcut", damaged);
    store("toggle_shortcut", f6());
    testing::LogCapture log;
    AppState& s = start();
    EXPECT_EQ(s.holdShortcut(), fn());
    EXPECT_EQ(stored("hold_shortcut"), fn());
    std::map<std::string, Value> aside;
    for (const auto& [key, value] : defaults.snapshot())
        if (key.find(".unreadable-") != std::string::npos) aside.emplace(key.substr(0, key.find('.')), value);
    EXPECT_EQ(aside, (std::map<std::string, Value>{{"hold_shortcut", wrongType},
                                                   {"saved_toggle_custom_shortcut", damaged}}));
    EXPECT_TRUE(log.contains("hold_shortcut cannot be read"));
    EXPECT_TRUE(log.contains("saved_toggle_custom_shortcut cannot be read"));

    // The next start finds nothing more to keep.
    start();
    size_t copies = 0;
    for (const auto& [key, value] : defaults.snapshot())
        copies += key.find(".unreadable-") != std::string::npos;
    EXPECT_EQ(copies, 2u);
}

TEST_F(AppStateShortcutsTest, AnUpgradeRemembersTheCurrentCustomBindings) {
    store("hold_shortcut", f6());
    store("cancel_shortcut", key(ShortcutKeyCode::kQ, "Q", ShortcutModifiers::control()));
    AppState& s = start();
    EXPECT_EQ(s.savedHoldCustomShortcut(), f6());
    EXPECT_EQ(stored("saved_hold_custom_shortcut"), f6());
    EXPECT_EQ(s.savedCancelCustomShortcut(), s.cancelShortcut());
    EXPECT_EQ(stored("saved_cancel_custom_shortcut"), s.cancelShortcut());
    EXPECT_EQ(s.savedToggleCustomShortcut(), std::nullopt);
}

TEST_F(AppStateShortcutsTest, MouseButtonAndDelaysLoadWithinTheirRules) {
    struct Case {
        std::optional<Value> button;
        int expected;
    };
    for (const auto& c : {Case{std::nullopt, 3}, Case{Value(std::int64_t(1)), 3},
                          Case{Value(std::int64_t(5)), 5}, Case{Value(std::string("4")), 3}}) {
        if (c.button)
            defaults.set("mouse_dictation_button", *c.button);
        else
            defaults.remove("mouse_dictation_button");
        EXPECT_EQ(start().mouseDictationButton(), c.expected);
    }
    defaults.set("shortcut_start_delay", Value(-0.2));
    defaults.set("shortcut_stop_delay", Value(0.0625));
    AppState& s = start();
    EXPECT_EQ(s.shortcutStartDelay(), 0.0);
    EXPECT_EQ(s.shortcutStopDelayMilliseconds(), 63);
    s.shortcutStartDelay.set(0.0124);
    EXPECT_EQ(s.shortcutStartDelayMilliseconds(), 12);
}

// ---- Validation ----

TEST_F(AppStateShortcutsTest, ConflictingBindingsAreRefusedWithTheirRolesText) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> setUp;
        ShortcutRole role;
        ShortcutBinding binding;
        const char* refusal;
    };
    auto manualOption = [](AppState& s) {
        s.isCommandModeEnabled.set(true);
        s.commandModeStyle.set(CommandModeStyle::Manual);
        s.commandModeManualModifier.set(CommandModeManualModifier::Option);
    };
    const Case cases[] = {
        {"tap equal to hold", nullptr, ShortcutRole::Toggle, fn(),
         "Hold and tap shortcuts must be distinct."},
        {"hold on Esc", nullptr, ShortcutRole::Hold, esc(),
         "This shortcut is already used by Cancel Dictation."},
        {"hold on paste again", [](AppState& s) { s.copyAgainShortcut.set(f6()); }, ShortcutRole::Hold, f6(),
         "This shortcut is already used by Paste Again."},
        {"paste again on Esc", nullptr, ShortcutRole::CopyAgain, esc(),
         "Paste Again cannot share a shortcut with Cancel Dictation."},
        {"paste again on hold", nullptr, ShortcutRole::CopyAgain, fn(),
         "Paste Again cannot share a shortcut with Hold to Talk."},
        {"paste again with the Edit Mode modifier", manualOption, ShortcutRole::CopyAgain, optionK(),
         "Paste Again cannot share the Edit Mode modifier."},
        {"cancel on a lone modifier", nullptr, ShortcutRole::Cancel, rightOption(),
         "Cancel Dictation must use a regular key, optionally with modifiers."},
        {"cancel disabled", nullptr, ShortcutRole::Cancel, ShortcutBinding::disabled(),
         "Cancel Dictation must use a regular key, optionally with modifiers."},
        {"cancel on hold", [](AppState& s) { s.holdShortcut.set(f6()); }, ShortcutRole::Cancel, f6(),
         "Cancel Dictation cannot share a shortcut with Hold to Talk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [k, v] : defaults.snapshot()) defaults.remove(k);
        AppState& s = start();
        if (c.setUp) c.setUp(s);
        const auto before = defaults.snapshot();
        const ShortcutBinding hold = s.holdShortcut(), toggle = s.toggleShortcut();
        const ShortcutBinding copyAgain = s.copyAgainShortcut(), cancel = s.cancelShortcut();
        EXPECT_EQ(s.setShortcut(c.binding, c.role), std::optional<std::string>(c.refusal));
        EXPECT_EQ(defaults.snapshot(), before);
        EXPECT_EQ(s.holdShortcut(), hold);
        EXPECT_EQ(s.toggleShortcut(), toggle);
        EXPECT_EQ(s.copyAgainShortcut(), copyAgain);
        EXPECT_EQ(s.cancelShortcut(), cancel);
    }
}

TEST_F(AppStateShortcutsTest, AcceptedBindingsAreStoredAndApplied) {
    AppState& s = start();
    s.startHotkeyMonitoring();
    const size_t starts = dictation.shortcuts.starts.size();
    EXPECT_EQ(s.setShortcut(optionK(), ShortcutRole::CopyAgain), std::nullopt); // Edit Mode is off
    EXPECT_EQ(stored("copy_again_shortcut"), optionK());
    EXPECT_EQ(dictation.shortcuts.starts.size(), starts + 1);
    EXPECT_EQ(s.setShortcut(ShortcutBinding::disabled(), ShortcutRole::Hold), std::nullopt);
    EXPECT_EQ(s.shortcutStatusText(), "Tap " + s.toggleShortcut().displayName() + " to dictate");
}

TEST_F(AppStateShortcutsTest, CustomBindingsAreRememberedBesidePresets) {
    AppState& s = start();
    ASSERT_EQ(s.setShortcut(f6(), ShortcutRole::Hold), std::nullopt);
    EXPECT_EQ(s.savedCustomShortcut(ShortcutRole::Hold), f6());
    ASSERT_EQ(s.setShortcut(f5(), ShortcutRole::Hold), std::nullopt);
    EXPECT_EQ(s.holdShortcut(), f5());
    EXPECT_EQ(s.savedCustomShortcut(ShortcutRole::Hold), f6()); // a preset keeps it
    const ShortcutBinding ctrlQ = key(ShortcutKeyCode::kQ, "Q", ShortcutModifiers::control());
    ASSERT_EQ(s.setShortcut(ctrlQ, ShortcutRole::Cancel), std::nullopt);
    ASSERT_EQ(s.setShortcut(esc(), ShortcutRole::Cancel), std::nullopt);
    EXPECT_EQ(s.savedCustomShortcut(ShortcutRole::Cancel), ctrlQ); // Esc does not overwrite it
    EXPECT_EQ(stored("saved_cancel_custom_shortcut"), ctrlQ);
}

// ---- Edit Mode warnings ----

TEST_F(AppStateShortcutsTest, EditModeSettersApplyTheValueAndWarnAboutCollisions) {
    AppState& s = start();
    s.holdShortcut.set(rightOption());
    EXPECT_EQ(s.setCommandModeManualModifier(CommandModeManualModifier::Option),
              std::nullopt);                                // Edit Mode off
    EXPECT_EQ(s.setCommandModeEnabled(true), std::nullopt); // automatic
    EXPECT_EQ(s.setCommandModeStyle(CommandModeStyle::Manual),
              std::optional<std::string>("That modifier is already the hold shortcut."));
    EXPECT_EQ(s.commandModeStyle(), CommandModeStyle::Manual);
    EXPECT_EQ(s.commandModeManualModifierValidationMessage(), "That modifier is already the hold shortcut.");

    // A modifier inside a binding is reported before a lone modifier key.
    s.toggleShortcut.set(fn().withAddedModifiers(ShortcutModifiers::option()));
    EXPECT_EQ(s.setCommandModeManualModifier(CommandModeManualModifier::Option),
              std::optional<std::string>("That modifier is already part of the tap shortcut."));
    EXPECT_EQ(s.setCommandModeManualModifier(CommandModeManualModifier::Shift), std::nullopt);
    EXPECT_EQ(s.commandModeManualModifier(), CommandModeManualModifier::Shift);
    EXPECT_EQ(s.setCommandModeEnabled(false), std::nullopt);
    EXPECT_EQ(s.commandModeManualModifierValidationMessage(), std::nullopt);
}

// ---- Derived values and the running engine ----

TEST_F(AppStateShortcutsTest, FnUseAndTheMenuLineFollowTheBindings) {
    AppState& s = start();
    EXPECT_TRUE(s.usesFnShortcut());
    EXPECT_EQ(s.shortcutStatusText(),
              "Hold " + fn().displayName() + " or tap " + s.toggleShortcut().displayName() + " to dictate");
    s.holdShortcut.set(f5());
    s.toggleShortcut.set(f6());
    EXPECT_FALSE(s.usesFnShortcut());
    s.copyAgainShortcut.set(key(ShortcutKeyCode::kV, "V", ShortcutModifiers::function()));
    EXPECT_TRUE(s.usesFnShortcut());
    s.holdShortcut.set(ShortcutBinding::disabled());
    s.toggleShortcut.set(ShortcutBinding::disabled());
    EXPECT_EQ(s.shortcutStatusText(), "No dictation shortcut enabled");
}

TEST_F(AppStateShortcutsTest, AFailedEngineStartShowsUntilALaterStartSucceeds) {
    AppState& s = start();
    dictation.shortcuts.nextStartError = GlobalShortcutBackendError::EventTapUnavailable;
    s.startHotkeyMonitoring();
    EXPECT_TRUE(s.hotkeyMonitoringErrorMessage());
    EXPECT_EQ(s.shortcutStatusText(), "Global shortcuts unavailable");
    s.recheckHotkeyPermissions();
    EXPECT_EQ(s.hotkeyMonitoringErrorMessage(), std::nullopt);
    EXPECT_TRUE(dictation.shortcuts.running);
}

TEST_F(AppStateShortcutsTest, TheEngineFollowsCaptureMouseAndEditModeSettings) {
    AppState& s = start();
    s.startHotkeyMonitoring();
    EXPECT_EQ(dictation.shortcuts.starts.back().mouseButtonNumber, std::nullopt);
    s.isMouseDictationEnabled.set(true);
    EXPECT_EQ(dictation.shortcuts.starts.back().mouseButtonNumber, 3);
    s.isMouseDictationEnabled.set(false);
    EXPECT_EQ(dictation.shortcuts.starts.back().mouseButtonNumber, std::nullopt);

    s.isCapturingShortcut = true;
    s.restartHotkeyMonitoring();
    EXPECT_FALSE(dictation.shortcuts.running);
    s.isCapturingShortcut = false;
    s.restartHotkeyMonitoring();
    EXPECT_TRUE(dictation.shortcuts.running);

    s.isCommandModeEnabled.set(true);
    s.commandModeStyle.set(CommandModeStyle::Manual);
    EXPECT_EQ(s.activeShortcutConfiguration().permittedAdditionalExactMatchModifiers,
              ShortcutModifiers::option());
    s.stopHotkeyMonitoring();
    EXPECT_FALSE(dictation.shortcuts.running);
    s.holdShortcut.set(f6()); // no restart while stopped
    EXPECT_FALSE(dictation.shortcuts.running);
}

} // namespace
} // namespace talvora
