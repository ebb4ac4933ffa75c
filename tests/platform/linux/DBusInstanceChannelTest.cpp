// The launch channel on a D-Bus session bus of the test's own: one channel plays the running copy, others
// the later launches.
#include "platform/linux/DBusInstanceChannel.h"

#include "foundation/ManualScheduler.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <thread>

namespace talvora {
namespace {

constexpr const char* kName = "com.talvora.Talvora.channeltest";

class DBusInstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start (test.sh installs dbus)";
    }
    std::unique_ptr<DBusInstanceChannel> channel() {
        return std::make_unique<DBusInstanceChannel>(main_, kName, bus_.address());
    }
    // The running copy: holds the name and answers with `version`; its requests are collected.
    std::unique_ptr<DBusInstanceChannel> runningCopy(const std::string& version) {
        auto running = channel();
        EXPECT_EQ(running->claim(), InstanceChannel::Claim::Claimed);
        running->serve(version, [this](LaunchRequest request) { received_.push_back(request); });
        return running;
    }
    // A raw call to the holder's object, as any program on the bus could make it.
    int callOpen(const char* request, std::string& errorName) {
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, bus_.address().c_str());
        sd_bus_set_bus_client(bus, 1);
        int r = sd_bus_start(bus);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0)
            r = sd_bus_call_method(bus, kName, DBusInstanceChannel::objectPath(kName).c_str(),
                                   DBusInstanceChannel::kInterface, "Open", &error, nullptr, "s", request);
        if (error.name) errorName = error.name;
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        return r;
    }

    testing::PrivateSessionBus bus_{testing::PrivateSessionBus::Services::None};
    ManualScheduler main_;
    std::vector<LaunchRequest> received_;
};

TEST_F(DBusInstanceChannelTest, ALaterLaunchReadsTheVersionAndItsRequestsReachTheRunningCopyOnTheMainThread) {
    auto running = runningCopy("3.0+tag");
    auto later = channel();
    EXPECT_EQ(later->claim(), InstanceChannel::Claim::HeldByAnother);
    EXPECT_EQ(later->holderVersion(), "3.0+tag");
    ASSERT_TRUE(later->handOver(LaunchRequest::ToggleDictation));
    ASSERT_TRUE(later->handOver(LaunchRequest::Reopen));
    // Nothing runs off the main thread: the requests wait for it, in order.
    EXPECT_THAT(received_, ::testing::IsEmpty());
    while (received_.size() < 2 && main_.waitForPosted(5.0)) {
    }
    EXPECT_EQ(received_, (std::vector<LaunchRequest>{LaunchRequest::ToggleDictation, LaunchRequest::Reopen}));
}

TEST_F(DBusInstanceChannelTest, AnUnknownRequestIsRefusedAndReachesNothing) {
    auto running = runningCopy("3.0");
    std::string errorName;
    EXPECT_LT(callOpen("format-disk", errorName), 0);
    EXPECT_EQ(errorName, SD_BUS_ERROR_INVALID_ARGS);
    std::string none;
    EXPECT_GE(callOpen("reopen", none), 0) << none;
    ASSERT_TRUE(main_.waitForPosted(5.0));
    EXPECT_EQ(received_, std::vector<LaunchRequest>{LaunchRequest::Reopen});
}

// A caller that wants no answer (as dbus-send without --print-reply) and is gone from the bus by the time
// its request is read: the bus can no longer say who it was. The request waits in the running copy's
// queue until the caller has left, so the order is certain.
TEST_F(DBusInstanceChannelTest, ARequestFromACallerThatWantedNoAnswerAndLeftIsStillTaken) {
    auto running = channel();
    ASSERT_EQ(running->claim(), InstanceChannel::Claim::Claimed);

    sd_bus* caller = nullptr;
    ASSERT_GE(sd_bus_new(&caller), 0);
    sd_bus_set_address(caller, bus_.address().c_str());
    sd_bus_set_bus_client(caller, 1);
    ASSERT_GE(sd_bus_start(caller), 0);
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(caller, &unique), 0);
    const std::string callerName = unique;
    sd_bus_message* request = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(caller, &request, kName,
                                             DBusInstanceChannel::objectPath(kName).c_str(),
                                             DBusInstanceChannel::kInterface, "Open"),
              0);
    sd_bus_message_set_expect_reply(request, 0);
    sd_bus_message_append(request, "s", "toggle-dictation");
    ASSERT_GE(sd_bus_send(caller, request, nullptr), 0);
    sd_bus_message_unref(request);
    sd_bus_flush_close_unref(caller);

    // Gone from the bus, as far as the bus is concerned.
    sd_bus* observer = nullptr;
    ASSERT_GE(sd_bus_new(&observer), 0);
    sd_bus_set_address(observer, bus_.address().c_str());
    sd_bus_set_bus_client(observer, 1);
    ASSERT_GE(sd_bus_start(observer), 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        int owned = 1;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(observer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               callerName.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        gone = !owned;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sd_bus_flush_close_unref(observer);
    ASSERT_TRUE(gone);

    testing::LogCapture logs;
    running->serve("3.0", [this](LaunchRequest r) { received_.push_back(r); });
    ASSERT_TRUE(main_.waitForPosted(5.0)) << "the request was not taken";
    EXPECT_EQ(received_, std::vector<LaunchRequest>{LaunchRequest::ToggleDictation});
    EXPECT_FALSE(logs.contains("refused"));
}

TEST_F(DBusInstanceChannelTest, TheNameComesFreeWhenTheRunningCopyEnds) {
    auto running = runningCopy("1.0");
    auto later = channel();
    EXPECT_EQ(later->claim(), InstanceChannel::Claim::HeldByAnother);
    running.reset();
    // The bus lets go of the name as it sees the connection close.
    bool claimed = false;
    for (int i = 0; i < 500 && !claimed; ++i) {
        claimed = later->claim() == InstanceChannel::Claim::Claimed;
        if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(claimed);
    // A copy that holds the name but serves nothing yet answers no version: the launch replaces it.
    auto third = channel();
    EXPECT_EQ(third->claim(), InstanceChannel::Claim::HeldByAnother);
}

TEST_F(DBusInstanceChannelTest, AQuittingCopyLetsGoOfTheNameAtOnce) {
    auto running = runningCopy("1.0");
    running->release();
    auto later = channel();
    EXPECT_EQ(later->claim(), InstanceChannel::Claim::Claimed);
}

TEST(DBusInstanceChannelWithoutBusTest, NoSessionBusMeansNothingToHandOverTo) {
    ManualScheduler main;
    testing::ScopedSessionBusAddress noBus(std::nullopt);
    DBusInstanceChannel channel(main, kName);
    EXPECT_EQ(channel.claim(), InstanceChannel::Claim::Unavailable);
    EXPECT_EQ(channel.holderVersion(), std::nullopt);
    EXPECT_FALSE(channel.handOver(LaunchRequest::Reopen));
}

} // namespace
} // namespace talvora
