#include "app/AppState.h"
#include "app/FakeAppServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Strings = std::vector<std::string>;

class AppStateUpdateReminderTest : public ::testing::Test, protected testing::FakeAppServices {
protected:
    std::unique_ptr<AppState> state;
    AppState& start() {
        state = std::make_unique<AppState>(makeServices());
        main.runPending();
        dictation.overlay.calls.clear();
        return *state;
    }
};

TEST_F(AppStateUpdateReminderTest, TheReminderIsTheOverlaysDecision) {
    AppState& s = start();
    EXPECT_FALSE(s.showPostTranscriptionUpdateReminderIfNeeded());
    dictation.overlay.reminderShows = true;
    EXPECT_TRUE(s.showPostTranscriptionUpdateReminderIfNeeded());
    EXPECT_EQ(dictation.overlay.calls, (Strings{"reminder", "reminder"}));
}

TEST_F(AppStateUpdateReminderTest, TheDevelopmentSwitchReachesTheOverlayAndIsNotStored) {
    AppState& s = start();
    EXPECT_EQ(dictation.overlay.debugReminderSwitch, false);
    s.debugShowsUpdateReminderAfterDictation.set(true);
    EXPECT_EQ(dictation.overlay.debugReminderSwitch, true);
    EXPECT_FALSE(defaults.object("debugShowsUpdateReminderAfterDictation"));
}

TEST_F(AppStateUpdateReminderTest, TheDemoRunsBetweenStartAndStopAndTheUpdateNoticeEndsItFirst) {
    AppState& s = start();
    s.startDebugOverlay();
    EXPECT_TRUE(s.isDebugOverlayActive());
    s.stopDebugOverlay();
    EXPECT_FALSE(s.isDebugOverlayActive());
    EXPECT_EQ(dictation.overlay.calls, (Strings{"startDemo", "stopDemo"}));

    dictation.overlay.calls.clear();
    s.showDebugUpdateAvailableOverlay(); // nothing running: straight to the notice
    s.startDebugOverlay();
    s.showDebugUpdateAvailableOverlay();
    EXPECT_FALSE(s.isDebugOverlayActive());
    EXPECT_EQ(dictation.overlay.calls, (Strings{"debugUpdate", "startDemo", "stopDemo", "debugUpdate"}));
}

} // namespace
} // namespace talvora
