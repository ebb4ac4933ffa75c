#include "foundation/Timeout.h"

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace talvora {
namespace {

// One race on virtual time; the test plays the operation by calling `complete`.
class RaceWithTimeoutTest : public ::testing::Test {
protected:
    RaceHandle start(double seconds = 2.0) {
        return raceWithTimeout<int>(
            scheduler, seconds,
            [this](std::stop_token stop, std::function<void(int)> completion) {
                token = stop;
                complete = std::move(completion);
            },
            [this](std::optional<int> result) {
                results.push_back(result);
                onSchedulerThread.push_back(scheduler.isSchedulerThread());
            });
    }

    ManualScheduler scheduler;
    std::stop_token token;
    std::function<void(int)> complete;
    std::vector<std::optional<int>> results;
    std::vector<bool> onSchedulerThread;
};

TEST_F(RaceWithTimeoutTest, AResultInTimeIsDeliveredOnceOnTheSchedulerAndStopsTheTimer) {
    auto race = start(2.0);
    EXPECT_FALSE(race.isSettled());
    scheduler.advance(1.5);
    complete(42);
    EXPECT_TRUE(race.isSettled());
    EXPECT_TRUE(results.empty()); // delivered through the scheduler, not from inside the completion
    scheduler.runPending();
    EXPECT_EQ(results, (std::vector<std::optional<int>>{42}));
    EXPECT_EQ(onSchedulerThread, std::vector<bool>{true});
    EXPECT_EQ(scheduler.pendingCount(), 0u); // the time-out was cancelled
    EXPECT_FALSE(token.stop_requested());

    complete(43);
    scheduler.advance(10);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(RaceWithTimeoutTest, AResultFromAnotherThreadIsDeliveredOnTheSchedulerThread) {
    auto race = start(2.0);
    std::thread worker([this] { complete(7); });
    EXPECT_TRUE(scheduler.waitForPosted());
    worker.join();
    EXPECT_EQ(results, (std::vector<std::optional<int>>{7}));
    EXPECT_EQ(onSchedulerThread, std::vector<bool>{true});
}

TEST_F(RaceWithTimeoutTest, AnOperationMayCompleteBeforeTheRaceIsSetUpFully) {
    auto race = raceWithTimeout<int>(
        scheduler, 1.0, [](std::stop_token, std::function<void(int)> completion) { completion(5); },
        [this](std::optional<int> result) { results.push_back(result); });
    EXPECT_TRUE(results.empty());
    scheduler.advance(5);
    EXPECT_EQ(results, (std::vector<std::optional<int>>{5}));
}

TEST_F(RaceWithTimeoutTest, TheTimeOutWinsAtItsDeadlineAndALateResultIsIgnored) {
    auto race = start(2.0);
    scheduler.advance(1.999);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(token.stop_requested());
    scheduler.advance(0.001);
    EXPECT_EQ(results, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(onSchedulerThread, std::vector<bool>{true});
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(race.isSettled());

    complete(9);
    scheduler.advance(10);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(RaceWithTimeoutTest, CancelBeforeEitherSideWinsMeansDoneIsNeverCalled) {
    auto race = start(2.0);
    race.cancel();
    EXPECT_TRUE(race.isSettled());
    EXPECT_TRUE(token.stop_requested());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    complete(1);
    scheduler.advance(10);
    EXPECT_TRUE(results.empty());
}

TEST_F(RaceWithTimeoutTest, CancelAfterTheResultArrivedButBeforeDeliveryMeansDoneIsNeverCalled) {
    auto race = start(2.0);
    complete(1);
    race.cancel();
    scheduler.advance(10);
    EXPECT_TRUE(results.empty());
}

TEST_F(RaceWithTimeoutTest, CancelAfterTheRaceEndedChangesNothing) {
    auto race = start(2.0);
    scheduler.advance(2.0);
    race.cancel();
    scheduler.advance(10);
    EXPECT_EQ(results, (std::vector<std::optional<int>>{std::nullopt}));

    RaceHandle none;
    none.cancel();
    EXPECT_TRUE(none.isSettled());
}

TEST_F(RaceWithTimeoutTest, DoneIsLetGoOfOnceTheRaceIsOver) {
    // An operation that never answers keeps its completion for good; what `done` holds must not stay
    // alive with it (the owner of the race often holds the operation: a reference cycle).
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "timed out");
        auto owner = std::make_shared<int>(0);
        std::weak_ptr<int> watched = owner;
        raceWithTimeout<int>(
            scheduler, 2.0,
            [this](std::stop_token, std::function<void(int)> completion) {
                complete = std::move(completion);
            },
            [owner = std::move(owner)](std::optional<int>) {});
        if (answered) complete(1);
        scheduler.advance(2.0);
        EXPECT_TRUE(watched.expired());
        ASSERT_TRUE(complete); // still held by the operation
        complete = nullptr;
    }
}

TEST_F(RaceWithTimeoutTest, AMoveOnlyResultIsHandedOver) {
    std::function<void(std::unique_ptr<int>)> completeMoveOnly;
    std::vector<int> delivered;
    auto race = raceWithTimeout<std::unique_ptr<int>>(
        scheduler, 1.0,
        [&](std::stop_token, std::function<void(std::unique_ptr<int>)> completion) {
            completeMoveOnly = std::move(completion);
        },
        [&](std::optional<std::unique_ptr<int>> result) {
            delivered.push_back(result && *result ? **result : -1);
        });
    completeMoveOnly(std::make_unique<int>(11));
    scheduler.advance(5);
    EXPECT_EQ(delivered, std::vector<int>{11});
}

TEST_F(RaceWithTimeoutTest, RacesRunIndependently) {
    std::vector<std::optional<int>> second;
    std::function<void(int)> completeSecond;
    auto first = start(1.0);
    auto other = raceWithTimeout<int>(
        scheduler, 3.0,
        [&](std::stop_token, std::function<void(int)> completion) { completeSecond = std::move(completion); },
        [&](std::optional<int> result) { second.push_back(result); });
    scheduler.advance(1.0);
    EXPECT_EQ(results, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_TRUE(second.empty());
    completeSecond(8);
    scheduler.runPending();
    EXPECT_EQ(second, (std::vector<std::optional<int>>{8}));
}

} // namespace
} // namespace talvora
