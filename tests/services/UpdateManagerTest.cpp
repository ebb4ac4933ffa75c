#include "services/UpdateManager.h"
#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

struct UpdateManagerTest : ::testing::Test {
    ManualScheduler main;
    UpdateManager updates{main};
    std::vector<double> checks;

    UpdateManagerTest() {
        updates.automaticCheck = [this] { checks.push_back(main.now()); };
    }
};

TEST_F(UpdateManagerTest, FirstCheckAfterFiveSecondsThenHourlyTicks) {
    EXPECT_FALSE(updates.isCheckingPeriodically());
    updates.startPeriodicChecks();
    EXPECT_TRUE(updates.isCheckingPeriodically());
    EXPECT_TRUE(checks.empty());
    main.advance(7201);
    EXPECT_EQ(checks, (std::vector<double>{5, 3600, 7200}));
}

TEST_F(UpdateManagerTest, StartingAgainReplacesTheScheduleInsteadOfAddingOne) {
    updates.startPeriodicChecks();
    main.advance(10);
    updates.startPeriodicChecks();
    main.advance(3600);
    EXPECT_EQ(checks, (std::vector<double>{5, 15, 3610}));
}

TEST_F(UpdateManagerTest, NothingRunsAfterTheManagerIsGone) {
    {
        UpdateManager shortLived(main);
        shortLived.automaticCheck = [this] { checks.push_back(main.now()); };
        shortLived.startPeriodicChecks();
    }
    main.advance(4000);
    EXPECT_TRUE(checks.empty());
}

} // namespace
} // namespace talvora
