#include "platform/linux/LinuxPermissionService.h"

#include "platform/linux/AtSpiConnection.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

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
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = address ? address : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
        LinuxPermissionService service;
        EXPECT_TRUE(readsAsEventually(service, false));
        // Asking again and again never piles reads up or blocks.
        for (int i = 0; i < 1000; ++i) EXPECT_FALSE(service.isAccessibilityInterfaceEnabled());
    }
    if (address) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

} // namespace
} // namespace talvora
