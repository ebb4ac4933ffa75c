// Dictations started and stopped from the application's own windows and menu land in the application the
// user was typing in, on an X11 desktop with a window manager (openbox): FeatherPad, a Qt 5 editor. Where the
// desktop shows no tray, the dashboard's Start and Stop Dictating are the way in without a shortcut (the
// dashboard comes in front for the clicks); with a tray, its menu's Start Dictating and Stop Recording. The
// first dictation after the start, by the shortcut, with the dashboard open behind the editor, lands there
// too. A dictation by the key made in our own Settings window stays with us; a tray menu opened while the
// text is on its way neither takes the text nor loses it.
#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <thread>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

// The editor's text once it changed from `before` and settled; nothing when it did not change in time.
std::optional<std::string> ownWindowArrivedText(DictationHarness& harness, const std::string& before) {
    std::optional<std::string> now;
    if (!waitUntil(
            seconds(60),
            [&] {
                now = harness.targetText();
                return now && *now != before;
            },
            std::chrono::milliseconds(50)))
        return std::nullopt;
    std::string last = *now;
    auto stableSince = std::chrono::steady_clock::now();
    waitUntil(seconds(5), [&] {
        const std::string current = harness.targetText().value_or(last);
        if (current != last) {
            last = current;
            stableSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - stableSince >= std::chrono::milliseconds(300);
    });
    return last;
}

std::unique_ptr<DictationHarness> ownWindowHarness(bool trayHost, std::string& whyNot,
                                                   TargetApplication target = TargetApplication::FeatherPad) {
    DictationHarness::Options options;
    options.target = target;
    options.trayHost = trayHost;
    return DictationHarness::start(whyNot, options);
}

TEST(OwnWindowDictationEndToEnd, StartedAndStoppedInTheDashboardTheTextLandsInTheEditorTheUserWasIn) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    std::string whyNot;
    auto harness = ownWindowHarness(false, whyNot);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    // Started again, the application opens its dashboard; the user goes back to the editor.
    std::string output;
    ASSERT_EQ(harness->launchAgain({}, &output), 0) << output;
    auto dashboard = ui.waitFor(dashboardSidebar(), seconds(15));
    ASSERT_TRUE(dashboard) << "the dashboard did not open; on screen:\n" << ui.dump();
    ASSERT_TRUE(harness->activateTarget());

    // The first dictation after the start, by the shortcut, with the dashboard open behind the editor.
    std::string failure;
    const auto first = harness->dictate(failure);
    ASSERT_TRUE(first) << failure;

    // Start and Stop Dictating in the dashboard: it is in front for the clicks, the text goes to the editor.
    const UiQuery start = within(labelled("Start Dictating"), dashboard->windowObject);
    ASSERT_TRUE(ui.click(start, seconds(10), failure)) << failure << "\n" << ui.dump();
    ASSERT_TRUE(harness->waitForRecording(seconds(15))) << "the button did not start a dictation\n"
                                                        << app.tail();
    EXPECT_TRUE(waitUntil(seconds(5), [&] { return !harness->targetIsActive(); }))
        << "the click did not bring the dashboard in front";
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(ui.click(within(labelled("Stop Dictating"), dashboard->windowObject), seconds(10), failure))
        << failure << "\n"
        << ui.dump();
    const auto text = ownWindowArrivedText(*harness, *first);
    ASSERT_TRUE(text) << "the dictation stopped in the dashboard never arrived in FeatherPad\n" << app.tail();
    EXPECT_GT(text->size(), first->size());
    EXPECT_TRUE(harness->targetIsActive()) << "the editor does not have the keyboard after the paste";
    // The dashboard comes back, behind the editor.
    EXPECT_TRUE(UiDriver::poll(seconds(5), [&] { return ui.find(dashboardSidebar()).has_value(); }))
        << ui.dump();
    EXPECT_TRUE(harness->targetIsActive()) << "the dashboard took the keyboard again when it came back";
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard)) << clipboard.value_or("(none)");
}

TEST(OwnWindowDictationEndToEnd, StartedAndStoppedInTheTrayMenuTheTextLandsInTheEditor) {
    std::string whyNot;
    auto harness = ownWindowHarness(true, whyNot);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    auto icon = harness->waitForStatusIcon(seconds(15));
    ASSERT_TRUE(icon) << "the status icon did not show in the tray";
    ASSERT_TRUE(harness->activateTarget());
    const std::string before = harness->targetText().value_or("");

    // The menu's first command: Start Dictating, then (while recording) Stop Recording.
    auto chooseFirstCommand = [&] {
        ui.clickAt(icon->first, icon->second);
        if (!harness->waitForPopup(seconds(5))) return false;
        ui.tapKey(XK_Down);
        ui.tapKey(XK_Return);
        return true;
    };
    ASSERT_TRUE(chooseFirstCommand()) << "the status menu did not open";
    ASSERT_TRUE(harness->waitForRecording(seconds(15))) << "Start Dictating did not start a dictation\n"
                                                        << app.tail();
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(chooseFirstCommand()) << "the status menu did not open while recording";
    const auto text = ownWindowArrivedText(*harness, before);
    ASSERT_TRUE(text) << "the dictation stopped from the tray menu never arrived in FeatherPad\n"
                      << app.tail();
    EXPECT_TRUE(harness->targetIsActive());
}

// The user types in our Settings window (or its search field) and holds the key there: the dictation was
// made in our window, so the application used before it (the GTK text view) is not brought in front and
// gets nothing; Settings keeps the keyboard, and the text is offered for copying.
TEST(OwnWindowDictationEndToEnd, AKeyDictationMadeInOurSettingsWindowStaysWithUs) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    std::string whyNot;
    auto harness = ownWindowHarness(true, whyNot, TargetApplication::GtkTextView);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";
    ASSERT_TRUE(harness->activateTarget());
    const std::string before = harness->targetText().value_or("");

    std::string failure;
    const auto settings =
        openFromStatusMenu(*harness, ui, StatusMenuItem::Settings, settingsSidebar(), failure);
    ASSERT_TRUE(settings) << failure;
    const size_t from = app.lineCount();
    ASSERT_TRUE(harness->startRecording(failure)) << failure;
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(harness->pressHoldKey(false));
    ASSERT_TRUE(app.waitForLine("the dictation is kept for copying", seconds(60), from))
        << "the dictation made in Settings went elsewhere\n"
        << app.tail();
    EXPECT_TRUE(app.linesContaining("for the paste", from).empty()) << "another application was activated:\n"
                                                                    << app.tail();
    EXPECT_TRUE(app.linesContaining("paste keys posted", from).empty()) << app.tail();
    EXPECT_TRUE(ui.waitFor(labelled("Select a textbox first, then dictate"), seconds(10)))
        << "no copy prompt\n"
        << ui.dump();
    // Settings keeps the keyboard, and the text view the text it had, while the prompt shows and after.
    EXPECT_TRUE(ui.waitForActiveWindow(settings->windowObject, seconds(5))) << ui.dump();
    EXPECT_FALSE(UiDriver::poll(seconds(3), [&] { return harness->targetText().value_or(before) != before; }))
        << "the text view got the dictation";
    EXPECT_FALSE(harness->targetIsActive());
}

// The user releases the key and at once opens the tray menu (the text is still on its way), then closes
// it with Escape a few seconds later. The open menu holds the keyboard: the paste waits until it closed
// and lands in the editor then, or the text is offered for copying; it is never lost unsaid, and no paste
// is reported while the menu was open. The speech analyser answers within milliseconds of the release,
// sooner than a click opens the menu on a busy machine: smart cleanup's answer (the development build's
// stand-in model) is held back until the menu is open, so the text arrives while it is.
TEST(OwnWindowDictationEndToEnd, ATrayMenuOpenWhenTheTextArrivesNeitherSwallowsNorLosesIt) {
    TempDir folder;
    const auto reply = folder / "model-reply.txt";
    DictationHarness::Options options;
    options.target = TargetApplication::FeatherPad;
    options.settings = {{"smart_cleanup_mode", std::string("smart")}};
    options.modelReplyFile = reply; // not written yet: the answer waits for it
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    auto icon = harness->waitForStatusIcon(seconds(15));
    ASSERT_TRUE(icon) << "the status icon did not show in the tray";
    ASSERT_TRUE(harness->activateTarget());
    const std::string before = harness->targetText().value_or("");

    std::string failure;
    const size_t from = app.lineCount();
    ASSERT_TRUE(harness->startRecording(failure)) << failure;
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(harness->pressHoldKey(false));
    ui.clickAt(icon->first, icon->second);
    ASSERT_TRUE(harness->waitForPopup(seconds(5))) << "the status menu did not open";
    ASSERT_TRUE(app.linesContaining("paste keys posted", from).empty())
        << "the text was pasted before the menu opened:\n"
        << app.tail();
    // The menu is open: now the model answers (the file is renamed into place, so it is read whole).
    writeFile(folder / "model-reply.part", "Held back until the menu was open.");
    std::filesystem::rename(folder / "model-reply.part", reply);
    const auto waited = app.waitForLine("a menu of ours holds the keyboard", seconds(60), from);
    ASSERT_TRUE(waited) << "the delivery did not see the open menu\n" << app.tail();
    std::this_thread::sleep_for(seconds(3)); // the user looks at the menu
    const size_t closedAt = app.lineCount();
    ui.tapKey(XK_Escape);
    ASSERT_TRUE(waitUntil(seconds(5), [&] { return !harness->waitForPopup(std::chrono::milliseconds(0)); }))
        << "Escape did not close the menu";

    EXPECT_TRUE(app.linesContaining("paste keys posted", from).size() ==
                app.linesContaining("paste keys posted", closedAt).size())
        << "a paste was reported while the menu held the keyboard:\n"
        << app.tail();
    // Landed once in the editor, or offered for copying.
    ASSERT_TRUE(waitUntil(seconds(30), [&] {
        return !app.linesContaining("paste keys posted", closedAt).empty() ||
               !app.linesContaining("for copying", from).empty();
    })) << app.tail();
    if (!app.linesContaining("paste keys posted", closedAt).empty()) {
        const auto text = ownWindowArrivedText(*harness, before);
        ASSERT_TRUE(text) << "the paste after the menu closed never arrived in FeatherPad\n" << app.tail();
        EXPECT_EQ(app.linesContaining("paste keys posted", from).size(), 1u);
        std::printf("the tray menu open at the delivery: the text landed in FeatherPad once it closed\n");
    } else {
        EXPECT_TRUE(harness->waitForApplicationWindow(seconds(5))) << "no copy prompt on screen";
        std::printf("the tray menu open at the delivery: the text was offered for copying\n");
    }
    EXPECT_TRUE(harness->targetIsActive());
}

// Another application's menu open when the text arrives (FeatherPad's context menu, right-clicked just
// after the release) grabs every key: the paste waits for it, and lands once the menu is closed.
TEST(OwnWindowDictationEndToEnd, AnotherApplicationsMenuOpenWhenTheTextArrivesIsWaitedFor) {
    std::string whyNot;
    auto harness = ownWindowHarness(false, whyNot);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(harness->activateTarget());
    const std::string before = harness->targetText().value_or("");
    // The middle of the editor, on screen.
    Display* display = harness->display();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, harness->targetWindow(), &attributes));
    int x = 0;
    int y = 0;
    ::Window child = x11::kNone;
    XTranslateCoordinates(display, harness->targetWindow(), DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);

    std::string failure;
    const size_t from = app.lineCount();
    ASSERT_TRUE(harness->startRecording(failure)) << failure;
    ASSERT_TRUE(harness->speak());
    ASSERT_TRUE(harness->pressHoldKey(false));
    ui.clickAt(x, y, 3);
    const auto waited = app.waitForLine("another application holds the keyboard", seconds(60), from);
    ASSERT_TRUE(waited) << "the delivery did not see FeatherPad's open menu\n" << app.tail();
    std::this_thread::sleep_for(seconds(2)); // the user looks at the menu
    // Read while the menu is still open: once Escape is on its way, a paste may rightly follow at once.
    EXPECT_TRUE(app.linesContaining("paste keys posted", from).empty())
        << "a paste was reported while FeatherPad's menu held the keyboard:\n"
        << app.tail();
    const size_t closedAt = app.lineCount();
    ui.tapKey(XK_Escape);
    ASSERT_TRUE(waitUntil(seconds(30), [&] {
        return !app.linesContaining("paste keys posted", closedAt).empty() ||
               !app.linesContaining("for copying", from).empty();
    })) << app.tail();
    ASSERT_FALSE(app.linesContaining("paste keys posted", closedAt).empty())
        << "the text was offered although the menu closed within the wait\n"
        << app.tail();
    const auto text = ownWindowArrivedText(*harness, before);
    ASSERT_TRUE(text) << "the paste after FeatherPad's menu closed never arrived\n" << app.tail();
    EXPECT_EQ(app.linesContaining("paste keys posted", from).size(), 1u);
    EXPECT_TRUE(harness->targetIsActive());
    std::printf("FeatherPad's menu open at the delivery: the text landed in FeatherPad once it closed\n");
}

} // namespace
} // namespace talvora::testing
