#include "postprocessing/ModelJob.h"

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <vector>

namespace talvora {
namespace {

class ModelJobTest : public ::testing::Test {
protected:
    std::shared_ptr<ModelJob<int>> makeJob() {
        return std::make_shared<ModelJob<int>>(scheduler, [this](Result<int, Error> outcome) {
            onSchedulerThread.push_back(scheduler.isSchedulerThread());
            outcomes.push_back(std::move(outcome));
        });
    }
    // A race whose operation never answers, so only its time-out or a cancellation can end it.
    RaceHandle hangingRace(std::stop_token& token) {
        return raceWithTimeout<int>(
            scheduler, 60, [&token](std::stop_token stop, std::function<void(int)>) { token = stop; },
            [](std::optional<int>) {});
    }

    ManualScheduler scheduler;
    std::vector<Result<int, Error>> outcomes;
    std::vector<bool> onSchedulerThread;
};

TEST_F(ModelJobTest, TheFirstOutcomeIsDeliveredOnceOnTheScheduler) {
    auto job = makeJob();
    job->finish(7);
    job->finish(fail(Error("Other", 1, "late")));
    EXPECT_TRUE(job->isFinished());
    EXPECT_TRUE(outcomes.empty()); // posted, never called from inside finish
    scheduler.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].value(), 7);
    EXPECT_EQ(onSchedulerThread, std::vector<bool>{true});
}

TEST_F(ModelJobTest, ACancellationWinsOverAnOutcomeNotDeliveredYet) {
    auto job = makeJob();
    job->finish(7);
    job->cancel();
    scheduler.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].error().isCancellation());
}

TEST_F(ModelJobTest, AfterACancellationNothingElseArrives) {
    auto job = makeJob();
    job->cancel();
    job->finish(7);
    job->cancel();
    scheduler.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].error().isCancellation());
}

TEST_F(ModelJobTest, CancellingAfterDeliveryChangesNothing) {
    auto job = makeJob();
    job->finish(7);
    scheduler.runPending();
    job->cancel();
    scheduler.runPending();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ok());
}

TEST_F(ModelJobTest, CancellingStopsTheAttachedModelRequestWhicheverComesFirst) {
    std::stop_token attachedFirst, cancelledFirst;
    auto job = makeJob();
    job->attach(hangingRace(attachedFirst));
    job->cancel();
    EXPECT_TRUE(attachedFirst.stop_requested());

    auto other = makeJob();
    other->cancel();
    other->attach(hangingRace(cancelledFirst));
    EXPECT_TRUE(cancelledFirst.stop_requested());
    scheduler.advance(120); // neither time-out fires any more
    EXPECT_EQ(outcomes.size(), 2u);
}

} // namespace
} // namespace talvora
