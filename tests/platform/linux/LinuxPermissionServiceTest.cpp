#include "platform/linux/LinuxPermissionService.h"

#include "platform/linux/AtSpiConnection.h"
#include "support/PrivateSessionBus.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <cstdlib>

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
