#include "platform/linux/LinuxPermissionService.h"

#include "platform/linux/AtSpiConnection.h"
#include "support/PrivateSessionBus.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace talvora {
namespace {

using testing::processEventsUntil;

// The flag is read on a worker: each ask starts a fresh read, so asking until the answer comes is how
// the setup window's poll sees it.
bool readsAsEventually(LinuxPermissionService& service, bool expected) {
    return processEventsUntil([&] { return service.isAccessibilityInterfaceEnabled() == expected; },
                              std::chrono::seconds(5));
}

TEST(LinuxPermissionServiceTest, ReadsTheAccessibilityBusFlagAndSwitchesItOn) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (auto why = AtSpiConnection::whyUnavailable(address)) GTEST_SKIP() << *why;
    LinuxPermissionService service;
    // The test session runs with the flag on; switching it on again is accepted and answered at once.
    ASSERT_TRUE(service.enableAccessibilityInterface());
    EXPECT_TRUE(service.isAccessibilityInterfaceEnabled());
    EXPECT_TRUE(readsAsEventually(service, true));
}

TEST(LinuxPermissionServiceTest, WithoutASessionBusTheInterfaceCountsAsOff) {
    testing::ScopedSessionBusAddress noBus(std::nullopt);
    LinuxPermissionService service;
    EXPECT_TRUE(readsAsEventually(service, false));
    // Asking again and again never piles reads up or blocks.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(service.isAccessibilityInterfaceEnabled());
}

// Switches the accessibility bus's flag the way the desktop's settings do.
bool setAccessibilityFlag(bool on) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_error error{};
    const int r = sd_bus_set_property(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled", &error,
                                      "b", on ? 1 : 0);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

TEST(LinuxPermissionServiceTest, OnWaylandOtherApplicationsCanBeReachedWhileTheAccessibilityBusIsOn) {
    if (auto why = AtSpiConnection::whyUnavailable(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) GTEST_SKIP() << *why;
    // The flag is switched off and on here: on a bus of the test's own, so that the applications the
    // tests beside it read through the shared accessibility bus keep it on.
    testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testing::ScopedSessionBusAddress useIt(bus.address());
    for (auto session : {DesktopSessionKind::Wayland, DesktopSessionKind::WaylandWithX}) {
        SCOPED_TRACE(DesktopSession{session}.description());
        ASSERT_TRUE(setAccessibilityFlag(false));
        LinuxPermissionService service(session);
        // Known from the first question on, so the launch does not warn about a switch that is on.
        EXPECT_FALSE(service.isAccessibilityTrusted(false));
        // The alert's and the settings' action switches it on, and that is all it takes.
        EXPECT_TRUE(service.isAccessibilityTrusted(true));
        EXPECT_TRUE(service.isAccessibilityTrusted(false));
        // The compatibility server shows X clients only: no screen text from it.
        EXPECT_FALSE(service.screenCapturePreflight());
    }
    ASSERT_TRUE(setAccessibilityFlag(true));
    LinuxPermissionService waylandWithFlagOn(DesktopSessionKind::Wayland);
    EXPECT_TRUE(waylandWithFlagOn.isAccessibilityTrusted(false));
}

// The accessibility bus's status as a busy desktop serves it: it answers whether it is on, or, while
// `answering` is off, takes each question and never answers it (the caller's read times out).
class PlayedAccessibilityStatus {
public:
    explicit PlayedAccessibilityStatus(const std::string& address) {
        int r = sd_bus_new(&bus_);
        if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
        if (r >= 0) r = sd_bus_start(bus_);
        if (r >= 0) r = sd_bus_request_name(bus_, "org.a11y.Bus", 0);
        if (r >= 0) r = sd_bus_add_object(bus_, nullptr, "/org/a11y/bus", &PlayedAccessibilityStatus::handle, this);
        ready_ = r >= 0;
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                {
                    std::lock_guard lock(mutex_);
                    while (sd_bus_process(bus_, nullptr) > 0) {
                    }
                }
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~PlayedAccessibilityStatus() {
        stop_.store(true);
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }
    std::atomic<bool> on{true};
    std::atomic<bool> answering{true};
    // Questions taken and left unanswered.
    std::atomic<int> unanswered{0};

private:
    static int handle(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<PlayedAccessibilityStatus*>(userdata);
        if (!sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) return 0;
        if (!self->answering.load()) {
            ++self->unanswered;
            return 1;
        }
        return sd_bus_reply_method_return(m, "v", "b", self->on.load() ? 1 : 0);
    }

    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A read that did not answer in time says nothing: a busy bus at the launch does not count as the switch
// being off (the launch would stop on an alert about it), and a later unanswered read keeps the last answer.
TEST(LinuxPermissionServiceTest, AReadTheBusDidNotAnswerInTimeKeepsTheLastAnswer) {
    testing::PrivateSessionBus bus(testing::PrivateSessionBus::Services::None);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testing::ScopedSessionBusAddress useIt(bus.address());
    PlayedAccessibilityStatus status(bus.address());
    ASSERT_TRUE(status.ready());

    // Too busy to answer at the launch: on, as the user left it, and asked again.
    status.answering.store(false);
    LinuxPermissionService launched(DesktopSessionKind::Wayland);
    EXPECT_EQ(status.unanswered.load(), 1);
    EXPECT_TRUE(launched.isAccessibilityTrusted(false));
    // The answer that comes later counts.
    status.on.store(false);
    status.answering.store(true);
    EXPECT_TRUE(readsAsEventually(launched, false));

    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered on" : "answered off");
        status.on.store(answered);
        status.answering.store(true);
        LinuxPermissionService service(DesktopSessionKind::Wayland);
        EXPECT_EQ(service.isAccessibilityTrusted(false), answered);
        // Two unanswered reads one after the other (the second asked only once the first gave up).
        status.answering.store(false);
        const int before = status.unanswered.load();
        EXPECT_TRUE(processEventsUntil(
            [&] {
                service.isAccessibilityInterfaceEnabled();
                return status.unanswered.load() >= before + 2;
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(service.isAccessibilityInterfaceEnabled(), answered);
        EXPECT_EQ(service.isAccessibilityTrusted(false), answered);
    }
}

TEST(LinuxPermissionServiceTest, WhatEachSessionAllowsWithoutAnAccessibilityBus) {
    testing::ScopedSessionBusAddress noBus(std::nullopt);
    struct Case {
        DesktopSessionKind session;
        bool trusted, screenCapture;
    };
    const Case cases[] = {
        {DesktopSessionKind::X11, true, true},
        {DesktopSessionKind::WaylandWithX, false, false},
        {DesktopSessionKind::Wayland, false, false},
        {DesktopSessionKind::None, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DesktopSession{c.session}.description());
        LinuxPermissionService service(c.session);
        EXPECT_EQ(service.isAccessibilityTrusted(false), c.trusted);
        EXPECT_EQ(service.isAccessibilityTrusted(true), c.trusted);
        EXPECT_EQ(service.screenCapturePreflight(), c.screenCapture);
    }
}

} // namespace
} // namespace talvora
