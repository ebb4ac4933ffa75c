// The status menu as the tray shows it: the application delegate on fake services with the real tray
// item, whose QMenu is opened and worked through its actions.

#include "app/AppDelegateHarness.h"
#include "app/AppNotifications.h"
#include "platform/linux/QtStatusBar.h"
#include "support/qt/QtTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
#include <tuple>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;

// The actions as text: "---" for a separator, "title >" for a submenu, a disabled one with " [off]".
std::vector<std::string> rowsOf(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.push_back("---");
            continue;
        }
        std::string title = action->text().replace(QLatin1String("&&"), QLatin1String("&")).toStdString();
        if (QMenu::menuInAction(action)) title += " >";
        if (!action->isEnabled()) title += " [off]";
        out.push_back(title);
    }
    return out;
}

// The application delegate with the real tray item.
struct TrayMenu {
    testing::AppDelegateHarness h;
    QtStatusBar bar{h.main};
    const std::string name = AppName::displayName();

    TrayMenu() {
        h.realStatusBar = &bar;
        h.launch();
        h.main.runPending();
    }
    ~TrayMenu() { menu().hide(); }

    QMenu& menu() { return *static_cast<QtStatusItem*>(h.delegate->statusItem())->menu(); }
    // Opens the menu as a click on the icon does; it is rebuilt just before it shows.
    QMenu& open() {
        menu().hide();
        menu().popup(QPoint(0, 0));
        return menu();
    }
    QAction* action(QMenu& in, const std::string& title) {
        for (QAction* a : in.actions())
            if (a->text().replace(QLatin1String("&&"), QLatin1String("&")).toStdString() == title) return a;
        ADD_FAILURE() << "no item " << title << " in " << in.title().toStdString();
        return nullptr;
    }
    QMenu& submenu(const std::string& title) {
        QAction* a = action(menu(), title);
        QMenu* sub = a ? QMenu::menuInAction(a) : nullptr;
        if (!sub) throw std::runtime_error("no submenu " + title);
        return *sub;
    }
    // Chooses an item as the user does; what it changes reaches the menu on the main queue.
    void choose(QMenu& in, const std::string& title) {
        QAction* a = action(in, title);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->isEnabled()) << title;
        a->trigger();
        h.main.runPending();
    }
};

struct StatusMenuQMenuTest : ::testing::Test, TrayMenu {};

TEST_F(StatusMenuQMenuTest, RowsMarksAndEnablementAreOnTheRealMenu) {
    PipelineHistoryItem run;
    run.rawTranscript = "  the raw words  ";
    h.appState->pipelineHistory.set({run});
    h.appState->lastTranscript.set("A transcript that is longer than thirty-five characters");
    h.appState->availableMicrophones.set({{"usb-1", "usb-1", "USB Headset", 0}});
    h.appState->errorMessage.set(std::string("Unable to delete run history entry: disk full"));
    h.main.runPending();

    QMenu& shown = open();
    EXPECT_THAT(rowsOf(shown),
                ElementsAre(name + " v1.4.0 [off]", "---", h.appState->shortcutStatusText() + " [off]", "---",
                            "Start Dictating", "---", "Unable to delete run history entry: disk full [off]", "---",
                            "Paste Again", "\u201cA transcript that is longer than th\u2026\u201d [off]",
                            "Revert Last Cleanup [off]", "History >", "---", "Add Clipboard Word to Dictionary",
                            "---", "Hold Shortcut >", "Toggle Shortcut >", "Paste Again Shortcut >", "Microphone >",
                            "Start Meeting Recording", "---", "Open " + name + "\u2026", "Re-run Setup\u2026",
                            "Settings\u2026", "Check for Updates", "---", "Quit " + name));
    EXPECT_EQ(action(shown, "Quit " + name)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The hold shortcut is the Fn preset: ticked there, and not offered to the toggle shortcut.
    ASSERT_EQ(h.appState->holdShortcut(), ShortcutBinding::forPreset(ShortcutPreset::FnKey));
    EXPECT_THAT(rowsOf(submenu("Hold Shortcut")),
                ElementsAre("  Disabled", "\u2713 Fn", "  Right Alt", "  F5", "---", "Customize\u2026"));
    EXPECT_THAT(rowsOf(submenu("Toggle Shortcut")),
                ::testing::Contains("  Fn [off]"));
    EXPECT_THAT(rowsOf(submenu("Microphone")), ElementsAre("\u2713 System Default", "  USB Headset"));
    EXPECT_THAT(rowsOf(submenu("History")), ElementsAre("the raw words", "---", "Open Run Log"));
    testing::saveTestImage(shown.grab().toImage(), "status-menu.png");
}

// Qt draws what follows a tab in an item's title as its key: a transcript's tab must not split it.
TEST_F(StatusMenuQMenuTest, TitlesWithTabsOrAmpersandsReadAsTyped) {
    PipelineHistoryItem run;
    run.rawTranscript = "Name:\tAda & Co";
    h.appState->pipelineHistory.set({run});
    h.appState->lastTranscript.set("Total:\t42");
    h.main.runPending();
    QMenu& shown = open();
    EXPECT_THAT(rowsOf(submenu("History")), ElementsAre("Name: Ada & Co", "---", "Open Run Log"));
    EXPECT_THAT(rowsOf(shown), ::testing::Contains("\u201cTotal: 42\u201d [off]"));
    for (QMenu* in : {&shown, &submenu("History")})
        for (const QAction* action : in->actions()) EXPECT_FALSE(action->text().contains(QLatin1Char('\t')));
}

TEST_F(StatusMenuQMenuTest, ChoicesMadeInTheMenuShowInTheOpenMenu) {
    h.appState->availableMicrophones.set({{"usb-1", "usb-1", "USB Headset", 0}});
    h.main.runPending();
    open();
    QMenu* microphones = &submenu("Microphone");
    choose(*microphones, "  USB Headset");
    EXPECT_EQ(h.appState->selectedMicrophoneID(), "usb-1");
    // Same shape: the open submenu is updated in place.
    EXPECT_EQ(&submenu("Microphone"), microphones);
    EXPECT_THAT(rowsOf(*microphones), ElementsAre("  System Default", "\u2713 USB Headset"));

    choose(submenu("Paste Again Shortcut"), "  F5");
    EXPECT_EQ(h.appState->copyAgainShortcut(), ShortcutBinding::forPreset(ShortcutPreset::F5));
    EXPECT_THAT(rowsOf(submenu("Paste Again Shortcut")),
                ElementsAre("  Disabled", "  Fn [off]", "  Right Alt", "\u2713 F5", "---", "Customize\u2026"));
    testing::saveTestImage(submenu("Paste Again Shortcut").grab().toImage(), "status-menu-shortcuts.png");
}

TEST_F(StatusMenuQMenuTest, ARefusedPresetIsExplained) {
    ASSERT_EQ(h.appState->setShortcut(ShortcutBinding::forPreset(ShortcutPreset::F5), ShortcutRole::CopyAgain),
              std::nullopt);
    h.main.runPending();
    const ShortcutBinding hold = h.appState->holdShortcut();
    const size_t alerts = h.alerts.shown.size();
    open();
    choose(submenu("Hold Shortcut"), "  F5");
    EXPECT_EQ(h.appState->holdShortcut(), hold);
    ASSERT_EQ(h.alerts.shown.size(), alerts + 1);
    EXPECT_EQ(h.alerts.shown.back().informativeText, "This shortcut is already used by Paste Again.");
}

// ---- Every item does something ----

// What a menu item can change that the user sees or the application keeps.
struct Observed {
    size_t alerts = 0, windows = 0, notices = 0, overlayCalls = 0, keys = 0, words = 0, screenRequests = 0;
    int updateFetches = 0;
    std::optional<std::string> clipboard;
    std::string microphone;
    ShortcutBinding hold, toggle, copyAgain;
    std::optional<SettingsTab> settingsTab;
    bool recording = false;

    auto tied() const {
        return std::tie(alerts, windows, notices, overlayCalls, keys, words, screenRequests, updateFetches,
                        clipboard, microphone, hold, toggle, copyAgain, settingsTab, recording);
    }
    bool operator==(const Observed& other) const { return tied() == other.tied(); }
};

// The tray menu with every row it can have: both permission banners, a shortcut-engine error, a last
// transcript that can be reverted, a run in the history, a second microphone, a saved custom shortcut and
// an update on offer. Window requests and meeting requests are counted.
struct FullTrayMenu : TrayMenu {
    size_t notices = 0;
    std::vector<Connection> observers;

    FullTrayMenu() {
        for (const char* notice : {notifications::kShowDashboard, notifications::kShowSettings,
                                   notifications::kShowSetup, notifications::kTalvoraStartMeetingRecording})
            observers.push_back(h.notifications.observe(notice, [this](const Notification&) { ++notices; }));
        auto& app = *h.appState;
        app.hasAccessibility.set(false);
        app.hasScreenRecordingPermission.set(false);
        app.hotkeyMonitoringErrorMessage.set(std::string("The shortcut listener stopped."));
        PipelineHistoryItem run;
        run.timestamp = h.main.wallNow().addingSeconds(-20);
        run.rawTranscript = "um send it friday";
        run.postProcessedTranscript = "Send it Friday.";
        app.pipelineHistory.set({run});
        app.lastTranscript.set("Send it Friday.");
        app.availableMicrophones.set({{"usb-1", "usb-1", "USB Headset", 0}});
        app.savedHoldCustomShortcut.set(ShortcutBinding::forPreset(ShortcutPreset::F5));
        h.dictation.pasteboard.writeString("Kubernetes", {});
        // An update on offer, put off once.
        h.releases.failure.reset();
        h.releases.releases = {Release{"v1.5.0", std::nullopt, std::nullopt, "https://example.com/v1.5.0",
                                       "2020-01-01T00:00:00Z", {}}};
        h.alerts.answers = {2};
        h.updates.checkForUpdates(true);
        h.main.runPending();
    }

    Observed observed() {
        Observed o;
        o.alerts = h.alerts.shown.size();
        o.windows = h.shell.windows.size();
        o.notices = notices;
        o.overlayCalls = h.dictation.overlay.calls.size();
        o.keys = h.dictation.keys.posted.size();
        o.words = h.dictation.dictionary.entries().size();
        o.screenRequests = h.permissions.pendingScreenCaptureRequests.size();
        o.updateFetches = h.releases.fetches;
        o.clipboard = h.dictation.pasteboard.plainText();
        o.microphone = h.appState->selectedMicrophoneID();
        o.hold = h.appState->holdShortcut();
        o.toggle = h.appState->toggleShortcut();
        o.copyAgain = h.appState->copyAgainShortcut();
        o.settingsTab = h.appState->selectedSettingsTab();
        o.recording = h.appState->isRecording();
        return o;
    }
};

// Where an item sits: the submenu's title (empty for the menu itself) and its own.
using ItemPath = std::pair<std::string, std::string>;

std::string plainTitle(const QAction& action) {
    return action.text().replace(QLatin1String("&&"), QLatin1String("&")).toStdString();
}

// Every item of the open menu and its submenus that can be chosen.
std::vector<ItemPath> enabledItems(QMenu& menu, const std::string& in = {}) {
    std::vector<ItemPath> out;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isEnabled()) continue;
        if (QMenu* sub = QMenu::menuInAction(action)) {
            auto inner = enabledItems(*sub, plainTitle(*action));
            out.insert(out.end(), inner.begin(), inner.end());
            continue;
        }
        out.emplace_back(in, plainTitle(*action));
    }
    return out;
}

// Each item is chosen on a menu of its own, so what one does cannot hide what another does. Left alone:
// "Quit" (it ends the process; its key is checked above) and the ticked entries of the choice submenus,
// which choose what is already chosen.
TEST(StatusMenuWalkTest, EveryItemOfTheRealMenuDoesSomethingTheUserSees) {
    std::vector<ItemPath> items;
    {
        FullTrayMenu tray;
        items = enabledItems(tray.open());
        EXPECT_THAT(items, ::testing::Contains(ItemPath{"", "Screen Recording Permission Needed"}));
        EXPECT_THAT(items, ::testing::Contains(ItemPath{"", "Revert Last Cleanup"}));
        EXPECT_THAT(items, ::testing::Contains(ItemPath{"", "Update available"}));
        EXPECT_THAT(items, ::testing::Contains(ItemPath{"Hold Shortcut", "  Custom: F5"}));
    }
    size_t walked = 0;
    for (const auto& [in, title] : items) {
        if (title == "Quit " + AppName::displayName() || title.starts_with("\u2713 ")) continue;
        SCOPED_TRACE(in.empty() ? title : in + " > " + title);
        FullTrayMenu tray;
        QMenu& menu = tray.open();
        QMenu& holder = in.empty() ? menu : tray.submenu(in);
        QAction* action = tray.action(holder, title);
        ASSERT_NE(action, nullptr);
        const Observed before = tray.observed();
        action->trigger();
        tray.h.main.runPending();
        EXPECT_FALSE(tray.observed() == before) << "choosing it changed nothing";
        ++walked;
    }
    EXPECT_GE(walked, 20u);
}

// Revert puts the literal words on the clipboard for the paste at the cursor.
TEST(StatusMenuWalkTest, RevertLastCleanupPastesTheLiteralWords) {
    FullTrayMenu tray;
    QMenu& menu = tray.open();
    QAction* revert = tray.action(menu, "Revert Last Cleanup");
    ASSERT_NE(revert, nullptr);
    ASSERT_TRUE(revert->isEnabled());
    revert->trigger();
    tray.h.main.runPending();
    EXPECT_EQ(tray.h.dictation.pasteboard.plainText(), "um send it friday");
}

} // namespace
} // namespace talvora
