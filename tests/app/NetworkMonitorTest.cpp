#include "app/NetworkMonitor.h"
#include "platform/fake/FakeNetworkPathMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace talvora {
namespace {

struct NetworkMonitorTest : ::testing::Test {
    FakeNetworkPathMonitor* path = nullptr;
    std::unique_ptr<NetworkMonitor> monitor;

    NetworkMonitorTest() {
        auto fake = std::make_unique<FakeNetworkPathMonitor>();
        path = fake.get();
        monitor = std::make_unique<NetworkMonitor>(std::move(fake));
    }
};

TEST_F(NetworkMonitorTest, OnlineBeforeStartAndBeforeTheFirstUpdate) {
    EXPECT_TRUE(monitor->isOnline());
    monitor->start();
    EXPECT_TRUE(monitor->isOnline());
}

TEST_F(NetworkMonitorTest, StartingTwiceStartsThePathMonitorOnce) {
    monitor->start();
    monitor->start();
    EXPECT_EQ(path->starts, 1);
}

TEST_F(NetworkMonitorTest, FollowsEveryPathUpdate) {
    monitor->start();
    path->deliver(false);
    EXPECT_FALSE(monitor->isOnline());
    path->deliver(false);
    EXPECT_FALSE(monitor->isOnline());
    path->deliver(true);
    EXPECT_TRUE(monitor->isOnline());
    path->deliver(false);
    EXPECT_FALSE(monitor->isOnline());
}

TEST_F(NetworkMonitorTest, UpdatesFromTheMonitorThreadAreSeenOnTheMainThread) {
    monitor->start();
    std::thread([this] { path->deliver(false); }).join();
    EXPECT_FALSE(monitor->isOnline());
}

TEST(NetworkMonitorLifetimeTest, DestructionCancelsThePathMonitor) {
    // The path monitor dies with the network monitor, so it reports its cancellation outside.
    struct ReportingMonitor : FakeNetworkPathMonitor {
        explicit ReportingMonitor(bool& flag) : cancelledFlag(flag) {}
        void cancel() override { cancelledFlag = true; }
        bool& cancelledFlag;
    };
    bool cancelled = false;
    {
        NetworkMonitor monitor(std::make_unique<ReportingMonitor>(cancelled));
        monitor.start();
        EXPECT_FALSE(cancelled);
    }
    EXPECT_TRUE(cancelled);
}

} // namespace
} // namespace talvora
