#include "foundation/NotificationCenter.h"

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    ManualScheduler main;
    NotificationCenter center{main};
};

TEST_F(NotificationCenterTest, DeliversOnTheMainSchedulerNotInsidePost) {
    std::vector<std::string> seen;
    auto connection = center.observe("Ping", [&](const Notification& n) {
        seen.push_back(n.name);
        EXPECT_TRUE(main.isSchedulerThread());
    });
    center.post("Ping");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(main.runPending(), 1);
    EXPECT_EQ(seen, std::vector<std::string>{"Ping"});
}

TEST_F(NotificationCenterTest, ObserversOfTheNameRunInSubscriptionOrder) {
    std::string order;
    auto a = center.observe("A", [&](const Notification&) { order += "a1"; });
    auto b = center.observe("B", [&](const Notification&) { order += "b"; });
    auto a2 = center.observe("A", [&](const Notification&) { order += "a2"; });
    center.post("A");
    center.post("Nobody");
    center.post("B");
    main.runPending();
    EXPECT_EQ(order, "a1a2b");
}

TEST_F(NotificationCenterTest, UserInfoEntriesAreReadableByType) {
    struct Custom {
        int x;
    };
    std::vector<std::string> checks;
    auto connection = center.observe("Info", [&](const Notification& n) {
        ASSERT_NE(n.info<int>("count"), nullptr);
        EXPECT_EQ(*n.info<int>("count"), 3);
        ASSERT_NE(n.info<std::string>("name"), nullptr);
        EXPECT_EQ(*n.info<std::string>("name"), "built");
        // A string literal is as readable as a std::string.
        ASSERT_NE(n.info<std::string>("literal"), nullptr);
        EXPECT_EQ(*n.info<std::string>("literal"), "text");
        ASSERT_NE(n.info<Custom>("custom"), nullptr);
        EXPECT_EQ(n.info<Custom>("custom")->x, 5);
        // The wrong type or a missing key reads as nothing.
        EXPECT_EQ(n.info<double>("count"), nullptr);
        EXPECT_EQ(n.info<int>("name"), nullptr);
        EXPECT_EQ(n.info<int>("missing"), nullptr);
        checks.push_back("done");
    });
    center.post("Info",
                {{"count", 3}, {"name", std::string("built")}, {"literal", "text"}, {"custom", Custom{5}}});
    main.runPending();
    EXPECT_EQ(checks, std::vector<std::string>{"done"});
}

TEST_F(NotificationCenterTest, AnObserverGoneBeforeDeliveryIsNotCalled) {
    int calls = 0;
    auto staying = center.observe("N", [&](const Notification&) { ++calls; });
    {
        auto leaving = center.observe("N", [&](const Notification&) { calls += 100; });
        center.post("N");
    }
    main.runPending();
    EXPECT_EQ(calls, 1);
    staying.disconnect();
    center.post("N");
    main.runPending();
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheMainThread) {
    std::vector<int> values;
    bool allOnMain = true;
    auto connection = center.observe("Progress", [&](const Notification& n) {
        values.push_back(*n.info<int>("value"));
        allOnMain = allOnMain && main.isSchedulerThread();
    });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) center.post("Progress", {{"value", i}});
    });
    worker.join();
    EXPECT_TRUE(main.waitForPosted());
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(NotificationCenterTest, PostingFromAnObserverDeliversLaterNotReentrantly) {
    std::string order;
    auto first = center.observe("First", [&](const Notification&) {
        order += "[first";
        center.post("Second");
        order += "]";
    });
    auto second = center.observe("Second", [&](const Notification&) { order += "second"; });
    center.post("First");
    main.runPending();
    EXPECT_EQ(order, "[first]second");
}

TEST(NotificationCenterLifetimeTest, APostPendingWhenTheCenterIsDestroyedIsDropped) {
    ManualScheduler main;
    int calls = 0;
    {
        auto center = std::make_unique<NotificationCenter>(main);
        auto connection = center->observe("Late", [&](const Notification&) { ++calls; });
        connection.release();
        center->post("Late");
    }
    main.runPending();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace talvora
