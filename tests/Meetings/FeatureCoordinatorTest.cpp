#include "Meetings/FeatureCoordinator.h"

#include "Meetings/FakeMeetingParts.h"
#include "Meetings/MeetingStore.h"
#include "support/TestSupport.h"

#include "app/AppNotifications.h"
#include "app/AppState.h"
#include "app/FakeAppServices.h"
#include "history/PipelineHistoryItem.h"
#include "overlays/FakeIslandPanel.h"
#include "overlays/NotchIslandManager.h"
#include "platform/fake/FakeGlobalPointer.h"
#include "platform/fake/FakeScreens.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;

PipelineHistoryItem item(std::string cleaned, std::string raw) {
    PipelineHistoryItem i;
    i.postProcessedTranscript = std::move(cleaned);
    i.rawTranscript = std::move(raw);
    return i;
}

TEST(FeatureCoordinatorTest, TheRecentListTakesUpToThreeTextsNewestFirstPreferringTheCleanedOne) {
    EXPECT_TRUE(FeatureCoordinator::recentTranscripts({}).empty());
    EXPECT_THAT(FeatureCoordinator::recentTranscripts({item("  Cleaned one.\n", "cleaned one"),
                                                       item(" \n", "  raw two  "), item("", " \t"),
                                                       item("Three.", ""), item("Four.", "four")}),
                ElementsAre("Cleaned one.", "raw two", "Three."));
}

// The coordinator on a controller and an island built on fakes and virtual time.
class FeatureCoordinatorIslandTest : public ::testing::Test, public testing::FakeAppServices {
public:
    FeatureCoordinatorIslandTest() {
        screens.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true)};
        for (const char* name : {notifications::kShowDashboard, notifications::kTalvoraStartMeetingRecording})
            observers.push_back(
                notifications.observe(name, [this](const Notification& n) { posted.push_back(n.name); }));
        appState = std::make_unique<AppState>(makeServices());
    }

    FakeScreens screens;
    FakeGlobalPointer pointer;
    testing::FakeIslandPanels panels;
    NotchIslandManager island{{main, defaults, screens, pointer, nullptr, panels.factory(), {}}};
    std::vector<Connection> observers;
    std::vector<std::string> posted;
    std::unique_ptr<AppState> appState;
};

TEST_F(FeatureCoordinatorIslandTest, TheIslandsQuickActionsReachTheControllerAndTheApplication) {
    auto coordinator = std::make_unique<FeatureCoordinator>(&island, &notifications);
    EXPECT_FALSE(island.onOpenDashboard) << "wired on the first start, not before";
    coordinator->start(*appState);
    ASSERT_TRUE(island.onOpenDashboard && island.onOpenTransforms && island.onToggleMeetingRecording &&
                island.onNewDictation && island.recentTranscriptsProvider);

    island.onOpenDashboard();
    island.onOpenTransforms();
    island.onToggleMeetingRecording();
    main.runPending();
    EXPECT_THAT(posted, ElementsAre(notifications::kShowDashboard, notifications::kShowDashboard,
                                    notifications::kTalvoraStartMeetingRecording));

    appState->pipelineHistory.set({item("Newest.", ""), item("", "older")});
    EXPECT_THAT(island.recentTranscriptsProvider(), ElementsAre("Newest.", "older"));

    island.onNewDictation();
    EXPECT_TRUE(appState->isRecording()) << "a new dictation starts as the menu's does";

    // Once the coordinator is gone the island's actions do nothing and its recent list is empty.
    coordinator.reset();
    posted.clear();
    island.onOpenDashboard();
    main.runPending();
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(island.recentTranscriptsProvider().empty());
}

// A meeting from start to the end of its processing, on fakes and virtual time.
class FeatureCoordinatorMeetingTest : public ::testing::Test, public testing::FakeAppServices {
public:
    FeatureCoordinatorMeetingTest() {
        appState = std::make_unique<AppState>(makeServices());
        appState->transcriptionLanguage.set("de");
    }
    FeatureCoordinator::Meetings parts() {
        FeatureCoordinator::Meetings m;
        m.main = &main;
        m.defaults = &defaults;
        m.store = &store;
        m.recorder = &recorder;
        m.detector = &detector;
        m.overlay = &overlay;
        m.processing = &processing;
        m.alerts = &alerts;
        m.microphoneFolder = data / "Meetings" / ".microphone";
        return m;
    }
    void startCoordinator() {
        coordinator = std::make_unique<FeatureCoordinator>(nullptr, &notifications, parts());
        coordinator->start(*appState);
    }
    void toggle() {
        notifications.post(notifications::kTalvoraStartMeetingRecording);
        main.runPending();
    }
    std::vector<std::string> sounds() { return dictation.sounds.playedNames(); }

    std::unique_ptr<AppState> appState;
    testing::TempDir data;
    MeetingStore store{data.path()};
    testing::FakeMeetingRecording recorder;
    testing::FakeMeetingDetection detector;
    testing::FakeMeetingOverlay overlay;
    testing::FakeMeetingProcessing processing;
    std::unique_ptr<FeatureCoordinator> coordinator;
};

TEST_F(FeatureCoordinatorMeetingTest, TheStartNotificationTogglesAMeetingWhichIsProcessedBehindTheGate) {
    defaults.set("meeting_audio_scope", Value(std::string("allSystemAudio")));
    startCoordinator();
    toggle();
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.lastScope, SystemAudioScope::allSystemAudio);
    EXPECT_EQ(recorder.lastDevice, std::nullopt) << "the system's default input";
    ASSERT_EQ(store.sessions().size(), 1u);
    const Uuid id = store.sessions()[0].id;
    EXPECT_EQ(store.sessions()[0].status, MeetingStatus::recording);
    EXPECT_EQ(overlay.showing, "indicator");
    main.runPending();
    EXPECT_TRUE(coordinator->isMeetingRecording());

    recorder.elapsed.set(42);
    main.advance(1.0);
    EXPECT_EQ(coordinator->meetingElapsed(), 42);

    toggle();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(coordinator->isProcessingMeeting());
    EXPECT_EQ(store.session(id)->status, MeetingStatus::processing);
    EXPECT_EQ(store.session(id)->durationSeconds, 42);
    EXPECT_EQ(overlay.showing, "");
    // While processing the notification starts nothing, and no prompt is shown.
    toggle();
    EXPECT_FALSE(recorder.isRecording());
    detector.onMeetingDetected({"Zoom", "us.zoom.xos", "Zoom", "app:us.zoom.xos"});
    EXPECT_TRUE(overlay.prompts.empty());

    recorder.finalize();
    ASSERT_EQ(processing.jobs.size(), 1u);
    EXPECT_EQ(processing.jobs[0].id, id);
    EXPECT_EQ(processing.jobs[0].locale, "de");
    processing.jobs[0].done();
    EXPECT_FALSE(coordinator->isProcessingMeeting());
    EXPECT_EQ(sounds(), (std::vector<std::string>{"Bottle", "Tink"}));
    // The gate is open: the next meeting can start.
    toggle();
    EXPECT_TRUE(recorder.isRecording());
}

TEST_F(FeatureCoordinatorMeetingTest, AStartThatFailsStoresNothingAndSaysWhyOnce) {
    startCoordinator();
    recorder.startError = Error{"SystemAudioCaptureError", 3, "The sound server could not be reached."};
    EXPECT_FALSE(coordinator->startMeetingRecording(SystemAudioScope::meetingAppsOnly));
    EXPECT_TRUE(store.sessions().empty());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "Couldn't start meeting recording");
    EXPECT_EQ(alerts.shown[0].informativeText, "The sound server could not be reached.");
    EXPECT_EQ(sounds(), std::vector<std::string>{"Basso"});
    // Stop and cancel while idle do nothing and play nothing.
    coordinator->stopMeetingRecording();
    coordinator->cancelMeetingRecording();
    EXPECT_EQ(sounds(), std::vector<std::string>{"Basso"});
}

TEST_F(FeatureCoordinatorMeetingTest, CancelDiscardsTheMeetingAndItsRecord) {
    startCoordinator();
    ASSERT_TRUE(coordinator->startMeetingRecording(SystemAudioScope::meetingAppsOnly));
    coordinator->cancelMeetingRecording();
    EXPECT_EQ(recorder.cancels, 1);
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_FALSE(coordinator->isProcessingMeeting());
}

// The watchdog gives up on processing that never ends, after a time that grows with the meeting; a
// late result changes nothing, and it never touches a newer meeting's gate.
TEST_F(FeatureCoordinatorMeetingTest, TheWatchdogIsBoundedByTheMeetingsLengthAndExactlyOneOutcomeWins) {
    startCoordinator();
    ASSERT_TRUE(coordinator->startMeetingRecording(SystemAudioScope::meetingAppsOnly));
    const Uuid first = store.sessions()[0].id;
    recorder.elapsed.set(600);
    coordinator->stopMeetingRecording();
    recorder.finalize();
    const double limit = FeatureCoordinator::watchdogSeconds(600);
    EXPECT_GT(limit, 300) << "a long meeting is given longer than a short one";
    main.advance(limit - 1);
    EXPECT_TRUE(coordinator->isProcessingMeeting()) << "legitimate long processing is not cut short";
    main.advance(1);
    EXPECT_FALSE(coordinator->isProcessingMeeting());
    EXPECT_EQ(store.session(first)->status, MeetingStatus::failed);
    EXPECT_EQ(store.session(first)->errorMessage, std::optional<std::string>(FeatureCoordinator::kWatchdogMessage));
    EXPECT_EQ(processing.cancelled, std::vector<Uuid>{first}) << "the job's late result is dropped";

    // A newer meeting holds the gate when the old job finally ends: its gate stays.
    ASSERT_TRUE(coordinator->startMeetingRecording(SystemAudioScope::meetingAppsOnly));
    recorder.elapsed.set(5);
    coordinator->stopMeetingRecording();
    EXPECT_TRUE(coordinator->isProcessingMeeting());
    processing.jobs[0].done();
    EXPECT_TRUE(coordinator->isProcessingMeeting()) << "the old job's end released the new meeting's gate";
    recorder.finalize();
    ASSERT_EQ(processing.jobs.size(), 2u);
    processing.jobs[1].done();
    EXPECT_FALSE(coordinator->isProcessingMeeting());
}

TEST_F(FeatureCoordinatorMeetingTest, QuittingWhileRecordingKeepsTheMeetingForTheNextStart) {
    startCoordinator();
    coordinator->stopAll();
    EXPECT_TRUE(store.sessions().empty()) << "quitting while idle stores nothing";

    ASSERT_TRUE(coordinator->startMeetingRecording(SystemAudioScope::meetingAppsOnly));
    recorder.elapsed.set(30);
    coordinator->stopAll();
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.sessions()[0].status, MeetingStatus::processing);
    EXPECT_EQ(store.sessions()[0].durationSeconds, 30);
    EXPECT_FALSE(coordinator->isProcessingMeeting()) << "quitting leaves the gate alone";
    EXPECT_FALSE(detector.running);
}

TEST_F(FeatureCoordinatorMeetingTest, MeetingsLeftUnfinishedAreProcessedAgainOrMarkedFailed) {
    const auto write = [](const std::filesystem::path& file, size_t bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    };
    struct Case {
        const char* name;
        MeetingStatus status;
        std::optional<std::string> mic, system;
        std::function<void(const std::filesystem::path& folder)> files;
        bool resumed;
    };
    const std::vector<Case> cases{
        {"no track names", MeetingStatus::processing, std::nullopt, std::nullopt, [](auto&) {}, false},
        {"empty tracks", MeetingStatus::recording, "mic.wav", "system.wav",
         [&](const auto& folder) {
             write(folder / "mic.wav", 0);
             write(folder / "system.wav", 0);
         },
         false},
        {"a system track with audio", MeetingStatus::processing, "mic.wav", "system.wav",
         [&](const auto& folder) { write(folder / "system.wav", 1000); }, true},
        {"the microphone's file still where it was written", MeetingStatus::processing, "mic.wav", std::nullopt,
         [&](const auto&) { write(data / "Meetings" / ".microphone" / "A.wav", 1000); }, true},
        {"ready meetings are left alone", MeetingStatus::ready, std::nullopt, std::nullopt, [](auto&) {}, false},
    };
    std::vector<Uuid> ids;
    for (const auto& c : cases) {
        MeetingSession s;
        s.id = Uuid::random();
        // Each a minute after the one before: the microphone's file left behind belongs to the newest
        // meeting that started before it was written.
        s.createdAt = Date::now().addingSeconds(-1000 + 60 * static_cast<double>(ids.size()));
        s.status = c.status;
        s.micAudioFileName = c.mic;
        s.systemAudioFileName = c.system;
        s.errorMessage = "old";
        store.upsert(s);
        c.files(store.sessionDirectory(s.id));
        ids.push_back(s.id);
    }
    startCoordinator();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto s = store.session(ids[i]);
        const bool queued = std::any_of(processing.jobs.begin(), processing.jobs.end(),
                                        [&](const auto& job) { return job.id == ids[i]; });
        EXPECT_EQ(queued, cases[i].resumed);
        if (cases[i].status == MeetingStatus::ready) {
            EXPECT_EQ(s->status, MeetingStatus::ready);
        } else if (cases[i].resumed) {
            EXPECT_EQ(s->status, MeetingStatus::processing);
            EXPECT_EQ(s->errorMessage, std::nullopt);
        } else {
            EXPECT_EQ(s->status, MeetingStatus::failed);
            EXPECT_EQ(s->errorMessage, std::optional<std::string>(FeatureCoordinator::kInterruptedEmptyMessage));
        }
    }
    EXPECT_TRUE(std::filesystem::exists(store.sessionDirectory(ids[3]) / "mic.wav")) << "no track is lost";
    EXPECT_FALSE(coordinator->isProcessingMeeting()) << "recovery does not hold the gate";
    // A second start recovers nothing again.
    const auto jobs = processing.jobs.size();
    coordinator->start(*appState);
    EXPECT_EQ(processing.jobs.size(), jobs);
}

TEST_F(FeatureCoordinatorMeetingTest, TogglesFollowTheirFourSettingsOnly) {
    startCoordinator();
    EXPECT_EQ(coordinator->toggleFingerprint(), "true|true|meetingAppsOnly|true");
    EXPECT_TRUE(detector.running);
    const int starts = detector.starts;
    defaults.set("some_other_setting", Value(true));
    main.runPending();
    EXPECT_EQ(detector.starts, starts) << "another setting re-applies nothing";
    defaults.set("meeting_detection_enabled", Value(false));
    main.runPending();
    EXPECT_FALSE(detector.running);
    EXPECT_EQ(coordinator->toggleFingerprint(), "false|true|meetingAppsOnly|true");
    // A second start adds no second observer: one notification, one meeting.
    coordinator->start(*appState);
    toggle();
    EXPECT_TRUE(recorder.isRecording());
    toggle();
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(FeatureCoordinatorMeetingTest, ADetectedMeetingIsOfferedAndItsPromptStartsOrMutes) {
    startCoordinator();
    detector.onMeetingDetected({"Google Meet", "chromium", "Chromium", "web:meet:abc"});
    ASSERT_EQ(overlay.prompts, std::vector<std::string>{"Google Meet"});
    EXPECT_EQ(overlay.promptScope, SystemAudioScope::meetingAppsOnly);
    detector.onMeetingEnded();
    EXPECT_EQ(overlay.showing, "") << "an unanswered prompt goes with its meeting";

    detector.onMeetingDetected({"Zoom", "us.zoom.xos", "Zoom", "app:us.zoom.xos"});
    ASSERT_TRUE(overlay.start(SystemAudioScope::allSystemAudio));
    EXPECT_EQ(recorder.lastScope, SystemAudioScope::allSystemAudio);
    EXPECT_EQ(overlay.showing, "indicator");
    detector.onMeetingDetected({"Zoom", "us.zoom.xos", "Zoom", "app:us.zoom.xos"});
    EXPECT_EQ(overlay.prompts.size(), 2u) << "no prompt while a meeting records";
    detector.onMeetingEnded();
    EXPECT_EQ(overlay.showing, "indicator") << "the indicator stays while recording";
    overlay.stop();
    EXPECT_TRUE(coordinator->isProcessingMeeting());
}

TEST_F(FeatureCoordinatorMeetingTest, AnImportGoesToTheQueueWithTheLanguageAndWithoutTheGate) {
    startCoordinator();
    notifications.post(notifications::kTalvoraImportMeetingAudio,
                       {{notifications::kMeetingAudioUrlKey, std::filesystem::path("/tmp/call.m4a")}});
    notifications.post(notifications::kTalvoraImportMeetingAudio, {});
    main.runPending();
    EXPECT_EQ(processing.imports, std::vector<std::filesystem::path>{"/tmp/call.m4a"});
    EXPECT_EQ(processing.importLocale, "de");
    EXPECT_FALSE(coordinator->isProcessingMeeting());
}

} // namespace
} // namespace talvora
