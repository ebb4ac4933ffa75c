#include "Meetings/FeatureCoordinator.h"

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

} // namespace
} // namespace talvora
