#include "Meetings/MeetingDetector.h"

#include "Meetings/BrowserMeetingProbe.h"
#include "Meetings/MeetingApps.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeFrontmostApplicationReader.h"
#include "platform/fake/FakeGlobalEventMonitor.h"
#include "platform/fake/FakeInstalledApplications.h"
#include "platform/fake/FakeMicrophoneActivity.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kMic = "alsa_input.usb-mic";
constexpr int kZoomPid = 700;
constexpr int kBrowserPid = 800;

AudioInputClient zoomClient() { return {kZoomPid, "zoom", "ZOOM VoiceEngine", ""}; }
AudioInputClient browserClient() { return {kBrowserPid, "chromium", "Chromium", ""}; }

FrontmostApplication front(const std::string& id, int pid, std::optional<std::string> title = std::nullopt) {
    FrontmostApplication app;
    app.processIdentifier = pid;
    app.bundleIdentifier = id;
    app.windowTitle = std::move(title);
    return app;
}

// A browser whose focused window shows a page at this address.
std::shared_ptr<FakeAccessibilityElement> browserShowing(const std::string& url) {
    FakeAccessibilityProperties page;
    page.role = AccessibilityRole::WebArea;
    page.url = url;
    FakeAccessibilityProperties window;
    window.role = AccessibilityRole::Window;
    window.children = std::vector{FakeAccessibilityElement::make(page)};
    FakeAccessibilityProperties app;
    app.role = AccessibilityRole::Application;
    app.focusedWindow = FakeAccessibilityElement::make(window);
    return FakeAccessibilityElement::make(app);
}

class MeetingDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        installed_.install("chromium", "Chromium", true);
        installed_.install("zoom", "Zoom Workplace");
        mics_.setDefaultInputDevice(std::string(kMic));
        detector_.onMeetingDetected = [this](const MeetingDetectionInfo& info) {
            offers_.push_back(info);
            offerTimes_.push_back(main_.now());
        };
        detector_.onMeetingEnded = [this] { endTimes_.push_back(main_.now()); };
    }
    void TearDown() override { detector_.waitUntilIdle(); }

    // Lets the detector's queue and then the main thread run what is due.
    void settle() {
        tested_->waitUntilIdle();
        main_.runPending();
    }
    // Moves virtual time forward in half-second steps, each evaluation running at its own moment.
    void pass(double seconds) {
        for (double done = 0; done < seconds - 1e-9; done += 0.5) {
            main_.advance(std::min(0.5, seconds - done));
            settle();
        }
    }
    void start() {
        tested_->start();
        settle();
    }
    void micInUseBy(std::vector<AudioInputClient> clients) {
        mics_.setRunning(kMic, !clients.empty());
        mics_.setClients(std::move(clients));
        mics_.announceDeviceRunningChanged(kMic);
        settle();
    }
    std::vector<std::string> offeredKeys() const {
        std::vector<std::string> keys;
        for (const auto& offer : offers_) keys.push_back(offer.meetingKey);
        return keys;
    }

    ManualScheduler main_;
    SettingsStore defaults_;
    FakeInstalledApplications installed_;
    MeetingApps apps_{defaults_, installed_};
    FakeAccessibility accessibility_;
    BrowserMeetingProbe probe_{accessibility_, apps_};
    FakeMicrophoneActivity mics_;
    FakeFrontmostApplicationReader frontmost_;
    MeetingDetector detector_{main_, mics_, frontmost_, apps_, probe_, "test.meeting-detector"};
    std::vector<MeetingDetectionInfo> offers_;
    std::vector<double> offerTimes_;
    std::vector<double> endTimes_;
    // The detector the helpers above work on.
    MeetingDetector* tested_ = &detector_;
};

TEST_F(MeetingDetectorTest, ACallApplicationOnTheMicrophoneIsOfferedAtTheSecondSightingNotTheFirst) {
    mics_.setRunning(kMic, true);
    mics_.setClients(std::vector{AudioInputClient{1, "pipewire-pulse", "", ""}, zoomClient()});
    start();
    EXPECT_THAT(offers_, IsEmpty()) << "one sighting is not enough";
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0], (MeetingDetectionInfo{"Zoom", "us.zoom.xos", "Zoom Workplace", "app:us.zoom.xos"}));
    EXPECT_EQ(offerTimes_[0], 3.0);
    pass(30.0);
    EXPECT_EQ(offers_.size(), 1u) << "once per episode";
}

// The prompt names the application as its desktop entry does: the entry the stream declares (before the
// one of its program, which the first test shows); with none, the service alone, never another
// platform's identifier. Each case is another application: a meeting offered in an episode is not
// offered again.
TEST_F(MeetingDetectorTest, TheOfferNamesTheApplicationByItsDesktopEntry) {
    installed_.install("org.example.ZoomClient", "Zoom for Linux");
    struct Case {
        const char* name;
        AudioInputClient client;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"the entry the stream declares",
         {kZoomPid, "zoom", "ZOOM VoiceEngine", "org.example.ZoomClient"},
         "Zoom for Linux"},
        {"no entry at all", {kZoomPid, "teams", "Teams", ""}, "Microsoft Teams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detector_.stop();
        offers_.clear();
        micInUseBy({});
        micInUseBy({c.client});
        start();
        pass(3.0);
        ASSERT_EQ(offers_.size(), 1u);
        EXPECT_EQ(offers_[0].appDisplayName, c.shown);
    }
}

TEST_F(MeetingDetectorTest, AMicrophoneChangeAndATickWithinTwoAndAHalfSecondsCountOnce) {
    start();
    pass(1.0);
    micInUseBy({zoomClient()}); // counted at 1.0
    pass(2.0);                  // the tick at 3.0 is too close
    EXPECT_THAT(offers_, IsEmpty());
    pass(3.0); // the tick at 6.0 counts
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offerTimes_[0], 6.0);
}

TEST_F(MeetingDetectorTest, TheEpisodeEndsTenSecondsAfterTheSignalWentAndTheMeetingThenRests) {
    micInUseBy({zoomClient()});
    start();
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);

    pass(1.0);
    micInUseBy({}); // gone at 4.0
    pass(9.0);      // 13.0: nine seconds only
    EXPECT_THAT(endTimes_, IsEmpty());
    pass(1.0); // 14.0
    EXPECT_THAT(endTimes_, IsEmpty()) << "no evaluation has run since the tick at 12.0";
    mics_.announceDeviceRunningChanged(kMic);
    settle();
    ASSERT_THAT(endTimes_, ElementsAre(14.0));

    // The same meeting rests until 300 s after 4.0; another one may be offered at once.
    micInUseBy({AudioInputClient{900, "teams-for-linux", "", ""}}); // seen at 14.0, again at 18.0
    pass(4.0);
    EXPECT_THAT(offeredKeys(), ElementsAre("app:us.zoom.xos", "app:com.microsoft.teams2"));
    micInUseBy({zoomClient()});
    pass(280.0); // until 298.0
    EXPECT_EQ(offers_.size(), 2u);
    pass(9.0);
    EXPECT_THAT(offeredKeys(), ElementsAre("app:us.zoom.xos", "app:com.microsoft.teams2", "app:us.zoom.xos"));
    EXPECT_GE(offerTimes_[2], 304.0);
}

TEST_F(MeetingDetectorTest, ASignalThatReturnsWithinTenSecondsContinuesTheEpisodeWithoutANewOffer) {
    micInUseBy({zoomClient()});
    start();
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    micInUseBy({}); // gone at 3.0
    pass(9.0);      // the tick at 12.0 sees nine seconds
    micInUseBy({zoomClient()});
    pass(30.0);
    EXPECT_THAT(endTimes_, IsEmpty());
    EXPECT_EQ(offers_.size(), 1u);
}

TEST_F(MeetingDetectorTest, AMutedApplicationIsConfirmedAndEndsButIsNeverOffered) {
    apps_.mute("us.zoom.xos");
    micInUseBy({zoomClient()});
    start();
    pass(6.0);
    EXPECT_THAT(offers_, IsEmpty());
    micInUseBy({});
    pass(12.0);
    EXPECT_EQ(endTimes_.size(), 1u) << "the confirmed episode ends as usual";

    // In front with the microphone idle, it is not even seen.
    frontmost_.set(front("zoom", kZoomPid));
    pass(12.0);
    micInUseBy({});
    pass(12.0);
    EXPECT_THAT(offers_, IsEmpty());
    EXPECT_EQ(endTimes_.size(), 1u) << "no episode was confirmed";
}

TEST_F(MeetingDetectorTest, WithPromptOnOpenACallFirstApplicationInFrontIsOfferedButSlackIsNot) {
    frontmost_.set(front("us.zoom.Zoom", kZoomPid));
    start();
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].meetingKey, "app:us.zoom.xos");

    micInUseBy({});
    frontmost_.set(front("slack", 901));
    pass(15.0);
    EXPECT_EQ(endTimes_.size(), 1u);
    EXPECT_EQ(offers_.size(), 1u) << "Slack is no call-first application";

    // With the setting off, nothing is offered before the microphone is used.
    defaults_.set(MeetingApps::kPromptOnOpenKey, false);
    frontmost_.set(front("teams-for-linux", 902));
    pass(15.0);
    EXPECT_EQ(offers_.size(), 1u);
}

TEST_F(MeetingDetectorTest, ABrowserMeetingInFrontIsProbedWithBareCodesOnlyWhileTheMicrophoneIsInUse) {
    FakeAccessibilityProperties window;
    window.role = AccessibilityRole::Window;
    window.title = "abc-defg-hij";
    FakeAccessibilityProperties app;
    app.focusedWindow = FakeAccessibilityElement::make(window);
    accessibility_.setApplication(kBrowserPid, FakeAccessibilityElement::make(app));
    frontmost_.set(front("chromium", kBrowserPid));
    start();
    pass(6.0);
    EXPECT_THAT(offers_, IsEmpty()) << "a bare code needs the microphone";

    micInUseBy({AudioInputClient{555, "other-recorder", "", ""}});
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].sourceName, "Google Meet");
    EXPECT_EQ(offers_[0].bundleID, "chromium");
    EXPECT_EQ(offers_[0].appDisplayName, "Chromium");
    EXPECT_EQ(offers_[0].meetingKey, "web:Google Meet:" + BrowserMeetingProbe::stableHash("abc-defg-hij"));
}

TEST_F(MeetingDetectorTest, ABackgroundBrowserOnTheMicrophoneIsProbedOnceAndNotTwiceWhenInFront) {
    accessibility_.setApplication(kBrowserPid, browserShowing("https://meet.google.com/abc-defg-hij"));
    frontmost_.set(front("org.gnome.gedit", 300));
    micInUseBy({browserClient()});
    start();
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].meetingKey,
              "web:Google Meet:" + BrowserMeetingProbe::stableHash("meet.google.com/abc-defg-hij"));

    // Now the same browser is in front and shows no meeting: one look per evaluation all the same (with
    // prompt-on-open a second, stricter look would follow).
    defaults_.set(MeetingApps::kPromptOnOpenKey, false);
    accessibility_.setApplication(kBrowserPid, browserShowing("https://example.com/"));
    frontmost_.set(front("chromium", kBrowserPid));
    pass(3.0);
    const int before = accessibility_.applicationElementRequests();
    pass(3.0);
    EXPECT_EQ(accessibility_.applicationElementRequests() - before, 1);
    EXPECT_EQ(offers_.size(), 1u);
}

// The log says when an application starts and stops using the microphone, by the name the user knows
// it by, not at every look (every 3 s during a call) and never by another platform's identifier.
TEST_F(MeetingDetectorTest, TheLogSaysOnceWhenAnApplicationStartsAndStopsUsingTheMicrophone) {
    testing::LogCapture log;
    const auto microphoneLines = [&log] {
        std::vector<std::string> lines;
        for (const auto& record : log.records())
            if (record.category == "MeetingDetection" &&
                record.message.find("microphone") != std::string::npos)
                lines.push_back(record.message);
        return lines;
    };
    frontmost_.set(front("org.gnome.gedit", 300));
    micInUseBy({zoomClient()});
    start();
    pass(30.0);
    micInUseBy({});
    pass(6.0);
    micInUseBy({browserClient()}); // a browser behind the window in front, then a call application too
    pass(9.0);
    micInUseBy({browserClient(), zoomClient()});
    pass(6.0);
    detector_.stop();
    detector_.waitUntilIdle();
    EXPECT_THAT(microphoneLines(),
                ElementsAre("Zoom Workplace is using the microphone",
                            "Zoom Workplace stopped using the microphone",
                            "Chromium (process 800, behind the window in front) is using the microphone",
                            "Chromium (process 800, behind the window in front) stopped using the microphone",
                            "Zoom Workplace is using the microphone"));
}

TEST_F(MeetingDetectorTest, AnotherMeetingDuringAnEpisodeIsOfferedOnItsOwnSecondSighting) {
    micInUseBy({zoomClient()});
    start();
    pass(3.0);
    micInUseBy({AudioInputClient{33, "webex", "", ""}});
    EXPECT_EQ(offers_.size(), 1u);
    pass(3.0);
    EXPECT_THAT(offeredKeys(), ElementsAre("app:us.zoom.xos", "app:com.cisco.webexmeetingsapp"));
}

TEST_F(MeetingDetectorTest, ANewDefaultMicrophoneIsWatchedAndEvaluatedAtOnce) {
    start();
    EXPECT_THAT(mics_.watchedDevices(), ElementsAre(kMic));
    EXPECT_EQ(mics_.defaultDeviceObservers(), 1u);

    mics_.setDefaultInputDevice(std::string("bluez_input.headset"));
    mics_.setRunning("bluez_input.headset", true);
    mics_.setClients(std::vector{zoomClient()});
    const int listings = mics_.clientListings();
    mics_.announceDefaultInputDeviceChanged();
    settle();
    EXPECT_THAT(mics_.watchedDevices(), ElementsAre("bluez_input.headset"));
    EXPECT_EQ(mics_.clientListings(), listings + 1) << "evaluated at once";
    // The old device's use no longer matters.
    mics_.setRunning(kMic, false);
    pass(3.0);
    EXPECT_EQ(offers_.size(), 1u);

    // No default microphone: nothing is watched, and the microphone counts as idle.
    mics_.setDefaultInputDevice(std::nullopt);
    mics_.announceDefaultInputDeviceChanged();
    settle();
    EXPECT_THAT(mics_.watchedDevices(), IsEmpty());
}

TEST_F(MeetingDetectorTest, StopForgetsCooldownsButNotTheMeetingsOfferedInAGoingEpisode) {
    micInUseBy({zoomClient()});
    start();
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);

    // Stopped and started during the episode: Zoom is not offered again.
    detector_.stop();
    settle();
    EXPECT_THAT(mics_.watchedDevices(), IsEmpty());
    EXPECT_EQ(mics_.defaultDeviceObservers(), 0u);
    const int reads = frontmost_.reads();
    pass(9.0);
    EXPECT_EQ(frontmost_.reads(), reads) << "a stopped detector does not evaluate";
    start();
    pass(6.0);
    EXPECT_EQ(offers_.size(), 1u);

    // The episode ends and Zoom cools down; a stop and a start forget the cool-down.
    micInUseBy({});
    pass(12.0);
    ASSERT_EQ(endTimes_.size(), 1u);
    detector_.stop();
    start();
    micInUseBy({zoomClient()});
    pass(3.0);
    EXPECT_EQ(offers_.size(), 2u);
}

TEST_F(MeetingDetectorTest, StartingTwiceWatchesOnceAndFailedReadsCountAsNothing) {
    start();
    start();
    EXPECT_EQ(mics_.defaultDeviceObservers(), 1u);
    EXPECT_EQ(mics_.watchedDevices().size(), 1u);

    mics_.setRunning(kMic, std::nullopt); // the server does not answer
    mics_.setClients(std::nullopt);
    mics_.announceDeviceRunningChanged(kMic);
    pass(9.0);
    mics_.setRunning(kMic, true);
    pass(9.0);
    EXPECT_THAT(offers_, IsEmpty());
}

TEST_F(MeetingDetectorTest, NoCallbackRunsOnceTheDetectorIsGone) {
    auto detector = std::make_unique<MeetingDetector>(main_, mics_, frontmost_, apps_, probe_, "test.gone");
    int calls = 0;
    detector->onMeetingDetected = [&](const MeetingDetectionInfo&) { ++calls; };
    micInUseBy({zoomClient()});
    detector->start();
    detector->waitUntilIdle();
    main_.advance(3.0);
    detector->waitUntilIdle(); // the offer is posted to the main thread (it may have run already)
    const int callsBeforeGone = calls;
    detector.reset();
    mics_.announceDeviceRunningChanged(kMic);
    main_.advance(10.0);
    EXPECT_EQ(calls, callsBeforeGone);
}

// With the desktop reporting switches between applications, the detector sets no timer while nothing
// can change unseen: it wakes for the sound server and for a switch, and keeps its timer only while the
// microphone is in use, a sighting or an episode runs on time, or a browser that may open a meeting is in
// front.
class MeetingDetectorWakeUpTest : public MeetingDetectorTest {
protected:
    void SetUp() override {
        MeetingDetectorTest::SetUp();
        watched_.onMeetingDetected = detector_.onMeetingDetected;
        watched_.onMeetingEnded = detector_.onMeetingEnded;
        tested_ = &watched_;
    }
    void TearDown() override {
        watched_.waitUntilIdle();
        MeetingDetectorTest::TearDown();
    }
    void bringToFront(const FrontmostApplication& application) {
        frontmost_.set(application);
        activations_.activate(application.processIdentifier);
        settle();
    }
    bool timerSet() const { return main_.pendingCount() > 0; }

    FakeGlobalEventMonitor activations_;
    MeetingDetector watched_{main_, mics_, frontmost_, apps_, probe_, "test.watched", &activations_};
};

TEST_F(MeetingDetectorWakeUpTest, AnIdleDetectorHasNoTimerAndACallStillGetsItsOfferAndItsEnd) {
    frontmost_.set(front("org.gnome.gedit", 300));
    start();
    EXPECT_EQ(activations_.activationWatchCount(), 1u);
    EXPECT_FALSE(timerSet()) << "an idle detector wakes every few seconds";
    const int reads = frontmost_.reads();
    pass(60.0);
    EXPECT_EQ(frontmost_.reads(), reads) << "evaluated with nothing reported";

    // The sound server reports the call: offered at the second sighting, which the timer brings.
    micInUseBy({zoomClient()});
    EXPECT_TRUE(timerSet());
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offerTimes_[0], 63.0);

    // The episode ends ten seconds after the microphone went; then the timer stops.
    micInUseBy({});
    pass(12.0);
    ASSERT_EQ(endTimes_.size(), 1u);
    EXPECT_GE(endTimes_[0], 73.0);
    EXPECT_FALSE(timerSet());

    watched_.stop();
    settle();
    EXPECT_EQ(activations_.activationWatchCount(), 0u) << "a stopped detector still follows the front";
}

TEST_F(MeetingDetectorWakeUpTest,
       WithPromptOnOpenASwitchIsEvaluatedAtOnceAndABrowserIsReadWhenItsWindowChanges) {
    frontmost_.set(front("org.gnome.gedit", 300));
    start();
    EXPECT_EQ(activations_.frontWindowWatchCount(), 1u);

    // A call-first application brought to the front is seen at once and offered at the next tick.
    bringToFront(front("us.zoom.Zoom", kZoomPid));
    pass(3.0);
    ASSERT_THAT(offeredKeys(), ElementsAre("app:us.zoom.xos"));

    // A browser in front is read when it comes forward, then left alone while its window stays as it
    // is: reading it walks its page's tree.
    accessibility_.setApplication(kBrowserPid, browserShowing("https://example.com/"));
    const int readsBefore = accessibility_.applicationElementRequests();
    bringToFront(front("chromium", kBrowserPid, "Example Domain - Chromium"));
    EXPECT_GT(accessibility_.applicationElementRequests(), readsBefore);
    pass(15.0);
    EXPECT_EQ(endTimes_.size(), 1u) << "Zoom's episode ended";
    EXPECT_FALSE(timerSet()) << "an unchanged browser page is read again and again";
    const int readsInFront = accessibility_.applicationElementRequests();
    pass(120.0);
    EXPECT_EQ(accessibility_.applicationElementRequests(), readsInFront);

    // A meeting opening in it changes the window's title: read at once, offered at the second sighting.
    accessibility_.setApplication(kBrowserPid, browserShowing("https://meet.google.com/abc-defg-hij"));
    frontmost_.set(front("chromium", kBrowserPid, "Meet - abc-defg-hij - Chromium"));
    activations_.changeFrontWindow();
    settle();
    EXPECT_GT(accessibility_.applicationElementRequests(), readsInFront);
    EXPECT_TRUE(timerSet()) << "the sighting waits for its confirmation";
    pass(3.0);
    ASSERT_EQ(offers_.size(), 2u);
    EXPECT_EQ(offers_[1].sourceName, "Google Meet");

    // Away from the browser, the episode ends and the detector goes quiet.
    bringToFront(front("org.gnome.gedit", 300));
    pass(12.0);
    EXPECT_EQ(endTimes_.size(), 2u);
    EXPECT_FALSE(timerSet());
    watched_.stop();
    settle();
    EXPECT_EQ(activations_.frontWindowWatchCount(), 0u);
}

// A page whose title keeps changing (a counter, a clock) is read at most every three seconds: the first
// change at once, the last of a burst when its spacing is over, and nothing more.
TEST_F(MeetingDetectorWakeUpTest, ABrowserWhoseTitleKeepsChangingIsReadEveryFewSecondsAtMost) {
    accessibility_.setApplication(kBrowserPid, browserShowing("https://example.com/"));
    frontmost_.set(front("chromium", kBrowserPid, "Example Domain - Chromium"));
    start();
    pass(10.0);
    std::vector<double> readAt;
    int reads = accessibility_.applicationElementRequests();
    auto noteReads = [&] {
        if (accessibility_.applicationElementRequests() == reads) return;
        reads = accessibility_.applicationElementRequests();
        readAt.push_back(main_.now());
    };
    for (int tick = 0; tick < 20; ++tick) { // a new title every half second for ten seconds
        frontmost_.set(front("chromium", kBrowserPid, "(" + std::to_string(tick) + ") Inbox - Chromium"));
        activations_.changeFrontWindow();
        settle();
        noteReads();
        pass(0.5);
        noteReads();
    }
    for (int step = 0; step < 20; ++step) {
        pass(0.5);
        noteReads();
    }
    EXPECT_THAT(readAt, ElementsAre(10.0, 13.0, 16.0, 19.0, 22.0));
    EXPECT_FALSE(timerSet());
}

// Without reports of changes, the timer looks at the browser in front by itself, less and less often
// while its window stays the same, and at once again when the window shows another title.
TEST_F(MeetingDetectorWakeUpTest, WithoutReportsAnUnchangedBrowserIsReadLessAndLessOften) {
    activations_.activationReported = false;
    accessibility_.setApplication(kBrowserPid, browserShowing("https://example.com/"));
    frontmost_.set(front("chromium", kBrowserPid, "Example Domain - Chromium"));
    start();
    std::vector<double> readAt;
    int reads = accessibility_.applicationElementRequests();
    for (double t = 0; t < 200.0; t += 0.5) {
        pass(0.5);
        if (accessibility_.applicationElementRequests() != reads) {
            reads = accessibility_.applicationElementRequests();
            readAt.push_back(main_.now());
        }
    }
    EXPECT_THAT(readAt, ElementsAre(3.0, 9.0, 21.0, 45.0, 93.0, 141.0, 189.0));

    // Another title (a page opened in the same tab) is read at the next tick.
    accessibility_.setApplication(kBrowserPid, browserShowing("https://meet.google.com/abc-defg-hij"));
    frontmost_.set(front("chromium", kBrowserPid, "Meet - abc-defg-hij - Chromium"));
    pass(3.0);
    pass(3.0);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].sourceName, "Google Meet");
}

// Where the desktop does not say which window is active, and with prompt-on-open, only the timer finds a
// call application in front; turning prompt-on-open off (the owner starts the detector again) stops it.
TEST_F(MeetingDetectorWakeUpTest, WithoutReportsOfSwitchesPromptOnOpenKeepsTheTimer) {
    activations_.activationReported = false;
    frontmost_.set(front("org.gnome.gedit", 300));
    start();
    EXPECT_TRUE(timerSet());
    frontmost_.set(front("us.zoom.Zoom", kZoomPid)); // not reported
    pass(6.0);
    EXPECT_THAT(offeredKeys(), ElementsAre("app:us.zoom.xos"));

    frontmost_.set(front("org.gnome.gedit", 300));
    pass(15.0);
    ASSERT_EQ(endTimes_.size(), 1u);
    defaults_.set(MeetingApps::kPromptOnOpenKey, false);
    start();
    EXPECT_FALSE(timerSet());
}

} // namespace
} // namespace talvora
