// The meeting panel in the running application, worked with the pointer as a user does: a call
// application records from the microphone, the record prompt shows, and the pointer rests on "Start
// recording" until its tool tip shows before it clicks; the recording indicator shows, and the pointer
// rests on "Finish" the same way. Both are found by name in the application's accessibility tree.
#include "Meetings/MeetingStore.h"
#include "e2e/DictationHarness.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

// Rests the pointer on the control until a tool tip shows (saved as the picture `picture`), then clicks
// where it rests.
::testing::AssertionResult restThenClick(DictationHarness& harness, UiDriver& ui, const UiElement& control,
                                         const std::string& picture) {
    Display* display = harness.display();
    XTestFakeMotionEvent(display, DefaultScreen(display), control.centreX(), control.centreY(), CurrentTime);
    XSync(display, x11::kFalse);
    UiQuery toolTip;
    toolTip.role = "tool tip";
    if (!ui.waitFor(toolTip, seconds(5)))
        return ::testing::AssertionFailure() << "no tool tip over \"" << control.name << "\":\n" << ui.dump();
    harness.saveScreenshot(picture);
    if (!ui.clickAt(control.centreX(), control.centreY()))
        return ::testing::AssertionFailure() << "the click could not be sent";
    return ::testing::AssertionSuccess();
}

TEST(MeetingPanelEndToEnd, StartAndFinishTakeTheirClicksAfterThePointerRestedOnThem) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    UiDriver ui(harness->display(), harness->app().pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    // A call application takes the microphone: the prompt offers to record the meeting.
    ChildProcess call({"parec", "--property=application.process.binary=zoom",
                       "--property=application.name=Zoom", "/dev/null"});
    ASSERT_TRUE(call.started());
    ASSERT_TRUE(ui.waitFor(button("Start recording"), seconds(30))) << "no record prompt:\n"
                                                                    << ui.dump() << harness->app().tail();
    const auto start = ui.waitForSettled(button("Start recording"), seconds(10));
    ASSERT_TRUE(start) << ui.dump();
    harness->saveScreenshot("meeting-prompt-in-application");
    ASSERT_TRUE(restThenClick(*harness, ui, *start, "meeting-prompt-tool-tip-in-application"));

    ASSERT_TRUE(ui.waitFor(button("Finish"), seconds(10)))
        << "the click on \"Start recording\" started no meeting:\n"
        << ui.dump() << harness->app().tail();
    const auto finish = ui.waitForSettled(button("Finish"), seconds(10));
    ASSERT_TRUE(finish) << ui.dump();
    harness->saveScreenshot("meeting-indicator-in-application");
    ASSERT_TRUE(restThenClick(*harness, ui, *finish, "meeting-indicator-tool-tip-in-application"));
    EXPECT_TRUE(ui.waitUntilGone(button("Finish"), seconds(10)))
        << "the click on \"Finish\" did not end the meeting:\n"
        << ui.dump();

    // The meeting is on record.
    const auto index = harness->dataDirectory() / "Meetings" / "index.json";
    const auto sessions = [&] {
        std::ifstream in(index);
        auto decoded = MeetingStore::decodeIndex(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        return decoded ? decoded->sessions.size() : 0;
    };
    EXPECT_TRUE(waitUntil(seconds(10), [&] { return sessions() == 1; })) << harness->app().tail();
}

} // namespace
} // namespace talvora::testing
