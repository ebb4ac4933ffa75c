// The status menu as the tray shows it: the application delegate on fake services with the real tray
// item, whose QMenu is opened and worked through its actions.

#include "app/AppDelegateHarness.h"
#include "platform/linux/QtStatusBar.h"
#include "support/qt/QtTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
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

struct StatusMenuQMenuTest : ::testing::Test {
    testing::AppDelegateHarness h;
    QtStatusBar bar;
    const std::string name = AppName::displayName();

    StatusMenuQMenuTest() {
        h.realStatusBar = &bar;
        h.launch();
        h.main.runPending();
    }
    ~StatusMenuQMenuTest() override { menu().hide(); }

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

} // namespace
} // namespace talvora
