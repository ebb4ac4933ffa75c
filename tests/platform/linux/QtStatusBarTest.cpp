#include "platform/linux/QtStatusBar.h"
#include "foundation/ManualScheduler.h"
#include "platform/linux/StatusAreaProbe.h"

#include "app/StampedMenuBarIcon.h"
#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

const QColor kInk(0, 0, 0);

struct Ink {
    int inked = 0; // pixels with any coverage
    int red = 0;   // clearly red pixels
};

Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0) ++ink.inked;
            if (c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100) ++ink.red;
        }
    return ink;
}

bool opaqueAt(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() > 200; }

// ---- Drawing ----

TEST(QtStatusItemRenderTest, PlainAndBoxedIconsDrawDifferently) {
    const QImage plain = QtStatusItem::render(StampedMenuBarIcon::make(false), {}, 32, kInk);
    const QImage boxed = QtStatusItem::render(StampedMenuBarIcon::make(true), {}, 32, kInk);
    ASSERT_EQ(plain.size(), QSize(32, 32));
    ASSERT_EQ(boxed.size(), QSize(32, 32));
    const Ink plainInk = inkOf(plain), boxedInk = inkOf(boxed);
    EXPECT_GT(plainInk.inked, 0);
    EXPECT_GT(boxedInk.inked, plainInk.inked); // the badge covers more than the bars alone
    EXPECT_NE(plain, boxed);
    EXPECT_EQ(plainInk.red, 0);
    EXPECT_EQ(boxedInk.red, 0);
    // The middle bar is ink on its own and a hole cut into the badge.
    EXPECT_TRUE(opaqueAt(plain, 16, 16));
    EXPECT_FALSE(opaqueAt(boxed, 16, 16));
    // Beside the bars: empty in the plain icon, badge in the boxed one.
    EXPECT_FALSE(opaqueAt(plain, 2, 16));
    EXPECT_TRUE(opaqueAt(boxed, 2, 16));
}

TEST(QtStatusItemRenderTest, ShapesAreDrawnWithTheYAxisUp) {
    IconShape bottomBand;
    bottomBand.width = bottomBand.height = 10;
    bottomBand.rects.push_back({0, 0, 10, 3, 0});
    const QImage image = QtStatusItem::render(bottomBand, {}, 20, kInk);
    EXPECT_TRUE(opaqueAt(image, 10, 18));
    EXPECT_FALSE(opaqueAt(image, 10, 2));
}

TEST(QtStatusItemRenderTest, ARedTitleRunDrawsARedDot) {
    const std::vector<TitleRun> recording{{"● ", TitleRun::Color::SystemRed},
                                          {"0:42", TitleRun::Color::Label}};
    // While recording the application shows no image, only the title.
    const Ink alone = inkOf(QtStatusItem::render(std::nullopt, recording, 32, kInk));
    EXPECT_GT(alone.red, 20);
    const Ink withIcon = inkOf(QtStatusItem::render(StampedMenuBarIcon::make(false), recording, 32, kInk));
    EXPECT_GT(withIcon.red, 10);
}

TEST(QtStatusItemRenderTest, OtherTitleTextDrawsABadge) {
    const IconShape icon = StampedMenuBarIcon::make(false);
    const QImage bare = QtStatusItem::render(icon, {}, 32, kInk);
    const QImage busy = QtStatusItem::render(icon, {{"…", TitleRun::Color::Label}}, 32, kInk);
    EXPECT_GT(inkOf(busy).inked, inkOf(bare).inked);
    EXPECT_EQ(inkOf(busy).red, 0);
    EXPECT_GT(inkOf(QtStatusItem::render(std::nullopt, {{"…", TitleRun::Color::Label}}, 32, kInk)).inked, 0);
    // Blank text and nothing at all draw nothing extra.
    EXPECT_EQ(QtStatusItem::render(icon, {{"  ", TitleRun::Color::Label}}, 32, kInk), bare);
    EXPECT_EQ(inkOf(QtStatusItem::render(std::nullopt, {}, 32, kInk)).inked, 0);
}

TEST(QtStatusItemRenderTest, TheCheckmarkTitleDrawsATickNotTheBadge) {
    const IconShape icon = StampedMenuBarIcon::make(false);
    const QImage bare = QtStatusItem::render(icon, {}, 32, kInk);
    const QImage busy = QtStatusItem::render(icon, {{"…", TitleRun::Color::Label}}, 32, kInk);
    const QImage tick = QtStatusItem::render(icon, {{TitleRun::kCheckmark, TitleRun::Color::Label}}, 32, kInk);
    EXPECT_GT(inkOf(tick).inked, inkOf(bare).inked);
    EXPECT_NE(tick, busy);
    EXPECT_EQ(inkOf(tick).red, 0);
    // The tick sits in the lower left corner, where the busy badge draws nothing.
    int tickCorner = 0, busyCorner = 0;
    for (int y = 20; y < 32; ++y)
        for (int x = 0; x < 10; ++x) {
            tickCorner += opaqueAt(tick, x, y) && !opaqueAt(bare, x, y);
            busyCorner += opaqueAt(busy, x, y) && !opaqueAt(bare, x, y);
        }
    EXPECT_GT(tickCorner, 10);
    EXPECT_EQ(busyCorner, 0);
}

TEST(QtStatusItemTest, SettingTheImageAndTitleUpdatesTheTrayIcon) {
    QtStatusItem item;
    item.setImage(StampedMenuBarIcon::make(false));
    const QImage idle = item.currentIcon().pixmap(32, 32).toImage();
    EXPECT_GT(inkOf(idle).inked, 0);
    item.setImage(std::nullopt);
    item.setTitle({{"● ", TitleRun::Color::SystemRed}, {"0:01", TitleRun::Color::Label}});
    EXPECT_GT(inkOf(item.currentIcon().pixmap(32, 32).toImage()).red, 0);
    item.setTitle({});
    item.setImage(StampedMenuBarIcon::make(false));
    EXPECT_EQ(item.currentIcon().pixmap(32, 32).toImage().convertToFormat(idle.format()), idle);
}

// ---- The menu ----

MenuItem actionItem(std::string title, std::function<void()> action = nullptr, bool enabled = true) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.enabled = enabled;
    return item;
}

Menu statusMenu(const std::string& header, bool startEnabled, std::function<void()> start = nullptr) {
    Menu menu;
    menu.items.push_back(actionItem(header, nullptr, false));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Start Dictating", std::move(start), startEnabled));
    menu.items.push_back(actionItem("Rock & Roll…", [] {}));
    menu.items.push_back(MenuItem::separator());
    MenuItem quit;
    quit.title = "Quit Talvora";
    quit.standardAction = StandardAction::Terminate;
    quit.keyEquivalent = KeyEquivalent{"q", true};
    menu.items.push_back(quit);
    return menu;
}

TEST(QtStatusItemTest, SetMenuBuildsTheActions) {
    QtStatusItem item;
    item.setMenu(statusMenu("Talvora — Ready", true));
    const QList<QAction*> actions = item.menu()->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->iconText(), "Talvora — Ready");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->iconText(), "Start Dictating");
    EXPECT_TRUE(actions[2]->isEnabled());
    // '&' is shown as itself, not taken as a mnemonic marker.
    EXPECT_EQ(actions[3]->iconText(), "Rock & Roll…");
    EXPECT_TRUE(QKeySequence::mnemonic(actions[3]->text()).isEmpty());
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->iconText(), "Quit Talvora");
    EXPECT_EQ(actions[5]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (int i : {0, 2, 3}) EXPECT_TRUE(actions[i]->shortcut().isEmpty()) << i;
}

TEST(QtStatusItemTest, SameShapeKeepsTheActionsAndUpdatesThem) {
    QtStatusItem item;
    int started = 0, startedAgain = 0;
    item.setMenu(statusMenu("Talvora — Ready", true, [&] { ++started; }));
    const QList<QAction*> before = item.menu()->actions();

    item.setMenu(statusMenu("Dictating  0:03", false, [&] { ++startedAgain; }));
    const QList<QAction*> after = item.menu()->actions();
    EXPECT_EQ(after, before); // the same QAction objects: an open menu stays open
    EXPECT_EQ(after[0]->iconText(), "Dictating  0:03");
    EXPECT_FALSE(after[2]->isEnabled());

    // The handler is the new one.
    Menu enabled = statusMenu("Dictating  0:03", true, [&] { ++startedAgain; });
    // Also the key equivalents follow the new menu.
    enabled.items[2].keyEquivalent = KeyEquivalent{"d", true, true};
    enabled.items[5].keyEquivalent.reset();
    item.setMenu(enabled);
    ASSERT_EQ(item.menu()->actions(), before);
    before[2]->trigger();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(startedAgain, 1);
    EXPECT_EQ(before[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    EXPECT_TRUE(before[5]->shortcut().isEmpty());
}

TEST(QtStatusItemTest, ADifferentShapeRebuildsTheMenu) {
    QtStatusItem item;
    item.setMenu(statusMenu("Talvora — Ready", true));
    Menu shorter;
    shorter.items.push_back(actionItem("Only", nullptr, true));
    shorter.items.push_back(MenuItem::separator());
    item.setMenu(shorter);
    ASSERT_EQ(item.menu()->actions().size(), 2);
    EXPECT_EQ(item.menu()->actions()[0]->iconText(), "Only");
    EXPECT_TRUE(item.menu()->actions()[1]->isSeparator());

    // Same length, a separator moved: rebuilt too.
    Menu moved;
    moved.items.push_back(MenuItem::separator());
    moved.items.push_back(actionItem("Now second"));
    item.setMenu(moved);
    ASSERT_EQ(item.menu()->actions().size(), 2);
    EXPECT_TRUE(item.menu()->actions()[0]->isSeparator());
    EXPECT_EQ(item.menu()->actions()[1]->iconText(), "Now second");

    item.setMenu(Menu{});
    EXPECT_TRUE(item.menu()->actions().isEmpty());
}

TEST(QtStatusItemTest, SetMenuItemTitleRetitlesInPlace) {
    QtStatusItem item;
    item.setMenu(statusMenu("Talvora — Ready", true));
    QAction* header = item.menu()->actions()[0];
    item.setMenuItemTitle(0, "Dictating  0:01 & more");
    EXPECT_EQ(item.menu()->actions()[0], header);
    EXPECT_EQ(header->iconText(), "Dictating  0:01 & more");
    // Separators and indexes past the end are left alone.
    item.setMenuItemTitle(1, "not a title");
    item.setMenuItemTitle(99, "nowhere");
    EXPECT_TRUE(item.menu()->actions()[1]->isSeparator());
    EXPECT_EQ(item.menu()->actions().size(), 6);
}

TEST(QtStatusItemTest, OpeningTheMenuCallsWillOpenFirst) {
    QtStatusItem item;
    int opened = 0;
    item.setMenu(statusMenu("Talvora — Ready", true));
    // As the application does: refresh the menu just before it shows.
    item.setMenuWillOpen([&] {
        ++opened;
        item.setMenu(statusMenu("Transcribing…", false));
    });
    item.menu()->popup(QPoint(0, 0));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(item.menu()->actions()[0]->iconText(), "Transcribing…");
    item.menu()->hide();
    item.menu()->popup(QPoint(0, 0));
    item.menu()->hide();
    EXPECT_EQ(opened, 2);
}

TEST(QtStatusItemTest, TriggeringAnActionRunsItsHandler) {
    QtStatusItem item;
    int started = 0;
    item.setMenu(statusMenu("Talvora — Ready", true, [&] { ++started; }));
    item.menu()->actions()[2]->trigger();
    EXPECT_EQ(started, 1);
    // An item without an action does nothing.
    item.menu()->actions()[0]->setEnabled(true);
    item.menu()->actions()[0]->trigger();
    EXPECT_EQ(started, 1);
}

// A menu with a submenu of two choices between a command and Quit.
Menu menuWithChoices(const std::string& first, const std::string& second, std::function<void()> firstAction,
                     bool secondEnabled = true) {
    Menu menu;
    menu.items.push_back(actionItem("Start Dictating", [] {}));
    MenuItem choices;
    choices.title = "Microphone";
    choices.submenu = std::make_shared<Menu>();
    choices.submenu->items.push_back(actionItem(first, std::move(firstAction)));
    choices.submenu->items.push_back(actionItem(second, [] {}, secondEnabled));
    menu.items.push_back(choices);
    menu.items.push_back(MenuItem::separator());
    MenuItem quit;
    quit.title = "Quit Talvora";
    quit.standardAction = StandardAction::Terminate;
    menu.items.push_back(quit);
    return menu;
}

QMenu* submenuOf(QAction* action) { return QMenu::menuInAction(action); }

TEST(QtStatusItemTest, SubmenusAreBuiltWithTheirItemsAndStates) {
    QtStatusItem item;
    int chosen = 0;
    item.setMenu(menuWithChoices("\u2713 System Default", "  USB & Co", [&] { ++chosen; }, false));
    const QList<QAction*> actions = item.menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    QMenu* choices = submenuOf(actions[1]);
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(actions[1]->iconText(), "Microphone");
    EXPECT_TRUE(actions[1]->isEnabled());
    ASSERT_EQ(choices->actions().size(), 2);
    EXPECT_EQ(choices->actions()[0]->text(), "\u2713 System Default");
    EXPECT_TRUE(choices->actions()[0]->isEnabled());
    EXPECT_EQ(choices->actions()[1]->text(), "  USB && Co"); // the mark's spaces kept, '&' literal
    EXPECT_FALSE(choices->actions()[1]->isEnabled());
    choices->actions()[0]->trigger();
    EXPECT_EQ(chosen, 1);
    // The items after the submenu keep their own handlers.
    EXPECT_EQ(actions[3]->iconText(), "Quit Talvora");
}

TEST(QtStatusItemTest, ASubmenuOfTheSameShapeIsUpdatedInPlace) {
    QtStatusItem item;
    int oldChoice = 0, newChoice = 0;
    item.setMenu(menuWithChoices("\u2713 System Default", "  USB Headset", [&] { ++oldChoice; }));
    QMenu* choices = submenuOf(item.menu()->actions()[1]);
    const QList<QAction*> before = choices->actions();

    item.setMenu(menuWithChoices("  System Default", "\u2713 USB Headset", [&] { ++newChoice; }, false));
    ASSERT_EQ(submenuOf(item.menu()->actions()[1]), choices); // an open submenu stays open
    ASSERT_EQ(choices->actions(), before);
    EXPECT_EQ(before[0]->text(), "  System Default");
    EXPECT_EQ(before[1]->text(), "\u2713 USB Headset");
    EXPECT_FALSE(before[1]->isEnabled());
    before[0]->trigger();
    EXPECT_EQ(oldChoice, 0);
    EXPECT_EQ(newChoice, 1);
}

TEST(QtStatusItemTest, ASubmenuThatGrowsRebuildsTheMenu) {
    QtStatusItem item;
    int added = 0;
    item.setMenu(menuWithChoices("  System Default", "  USB Headset", [] {}));
    Menu grown = menuWithChoices("  System Default", "  USB Headset", [] {});
    grown.items[1].submenu->items.push_back(actionItem("  Webcam", [&] { ++added; }));
    item.setMenu(grown);
    QMenu* choices = submenuOf(item.menu()->actions()[1]);
    ASSERT_NE(choices, nullptr);
    ASSERT_EQ(choices->actions().size(), 3);
    choices->actions()[2]->trigger();
    EXPECT_EQ(added, 1);

    // An item that becomes a submenu is a different shape too.
    Menu flat;
    flat.items.push_back(actionItem("Start Dictating", [] {}));
    flat.items.push_back(actionItem("Microphone", [] {}));
    item.setMenu(flat);
    ASSERT_EQ(item.menu()->actions().size(), 2);
    EXPECT_EQ(submenuOf(item.menu()->actions()[1]), nullptr);
}

// State for the handler below, kept outside the handler so it can be read after the handler's own
// copy may be gone.
struct RebuildProbe {
    QtStatusItem* item = nullptr;
    std::weak_ptr<int> handlersToken;
    bool handlerAliveAfterSetMenu = false;
    int runs = 0;
};
RebuildProbe gRebuild;

TEST(QtStatusItemTest, AHandlerMayReplaceTheMenu) {
    QtStatusItem item;
    gRebuild = RebuildProbe{&item};
    {
        auto token = std::make_shared<int>(7);
        gRebuild.handlersToken = token;
        Menu menu = statusMenu("Talvora — Ready", true, [token] {
            ++gRebuild.runs;
            Menu other;
            other.items.push_back(actionItem("Replaced"));
            gRebuild.item->setMenu(other); // a different shape: every action is rebuilt
            // The handler's captures must still be alive while it runs.
            gRebuild.handlerAliveAfterSetMenu = !gRebuild.handlersToken.expired();
        });
        item.setMenu(menu);
    }
    item.menu()->actions()[2]->trigger();
    EXPECT_EQ(gRebuild.runs, 1);
    EXPECT_TRUE(gRebuild.handlerAliveAfterSetMenu);
    ASSERT_EQ(item.menu()->actions().size(), 1);
    EXPECT_EQ(item.menu()->actions()[0]->iconText(), "Replaced");
}

TEST(QtStatusBarTest, MakesAHiddenStatusItemAndFindsOutWhetherTheDesktopHasAStatusArea) {
    testing::LogCapture logs;
    testing::QtWarnings warnings;
    ManualScheduler main;
    QtStatusBar bar(main);
    int changes = 0;
    auto connection = bar.statusAreaChanged.connect([&] { ++changes; });
    auto item = bar.makeStatusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());
    // Without a tray the item still remembers what it was asked, for when a tray appears.
    item->setImage(StampedMenuBarIcon::make(false));
    item->setVisible(true);
    EXPECT_TRUE(item->isVisible());
    item->setVisible(false);
    EXPECT_FALSE(item->isVisible());
    // The look runs off the main thread and is told there, once.
    ASSERT_TRUE(main.waitForPosted(5.0));
    EXPECT_TRUE(logs.contains("status area: "));
    const auto found = bar.hasStatusArea();
    EXPECT_EQ(changes, found.has_value() ? 1 : 0);
    EXPECT_EQ(found, StatusAreaProbe::look().present());
}

// ---- In a real tray ----

TEST(QtStatusItemTrayTest, ShowsInTheTrayAndSavesAScreenshot) {
    if (!testing::onX11Display())
        GTEST_SKIP() << "needs an X display (run through test.sh, which starts Xvfb)";
    // The tray host may still be starting.
    processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5));
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no system tray host on this display (test.sh starts trayer)";

    ManualScheduler main;
    QtStatusBar bar(main);
    auto made = bar.makeStatusItem();
    auto* item = static_cast<QtStatusItem*>(made.get());
    item->setImage(StampedMenuBarIcon::make(true));
    item->setToolTip("Talvora Dev");
    item->setMenu(statusMenu("Talvora Dev — Ready", true));
    item->setVisible(true);

    ASSERT_TRUE(processEventsUntil([&] { return !item->trayGeometry().isEmpty(); }))
        << "the tray never took the icon";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // What the tray shows where the icon is (other tests' windows may be on screen at the same time).
    QImage shot;
    auto iconOnScreen = [&] {
        shot = screen->grabWindow(0).toImage();
        const QRect area = item->trayGeometry().translated(-screen->geometry().topLeft());
        return shot.copy(area).convertToFormat(QImage::Format_ARGB32);
    };
    auto darkPixels = [](const QImage& image) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 64;
        return dark;
    };

    const bool badgeShown = processEventsUntil([&] { return darkPixels(iconOnScreen()) > 20; });
    testing::saveTestImage(shot, "status-item-idle.png");
    EXPECT_TRUE(badgeShown) << "the icon never appeared in the tray";

    item->setImage(std::nullopt);
    item->setTitle({{"● ", TitleRun::Color::SystemRed}, {"0:07", TitleRun::Color::Label}});
    const bool redShown = processEventsUntil([&] { return inkOf(iconOnScreen()).red > 10; });
    testing::saveTestImage(shot, "status-item-recording.png");
    EXPECT_TRUE(redShown) << "the recording dot never appeared in the tray";

    item->setTitle({});
    item->setImage(StampedMenuBarIcon::make(true));
    EXPECT_TRUE(processEventsUntil([&] { return inkOf(iconOnScreen()).red == 0; }))
        << "the recording dot stayed after recording ended";
    item->setVisible(false);
}

} // namespace
} // namespace talvora
