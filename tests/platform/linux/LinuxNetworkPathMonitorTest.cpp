#include "platform/linux/LinuxNetworkPathMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace talvora {
namespace {

// ---- Routing tables in the kernel's text formats ----

// /proc/net/route: a header, then tab-separated fields padded with spaces to a fixed width.
const std::string kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT"
    "                                                       \n";

std::string route(const std::string& iface, const std::string& destination, const std::string& gateway,
                  const std::string& flags, const std::string& mask) {
    return iface + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t100\t" + mask +
           "\t0\t0\t0                                                                               \n";
}

// /proc/net/ipv6_route: destination, prefix length, source, source prefix length, next hop, metric,
// reference count, use count, flags, device (right-aligned in 8 columns); no header.
const std::string kZero6(32, '0');

std::string route6(const std::string& destination, const std::string& prefix, const std::string& nextHop,
                   const std::string& flags, const std::string& device) {
    std::string paddedDevice = std::string(device.size() < 8 ? 8 - device.size() : 0, ' ') + device;
    return destination + " " + prefix + " " + kZero6 + " 00 " + nextHop + " 00000400 00000002 00000000 " +
           flags + " " + paddedDevice + "\n";
}

const std::string kLinkLocal6 = "fe800000000000000000000000000000";
const std::string kGateway6 = "fe800000000000000000000000000001";
const std::string kLoopback6 = "00000000000000000000000000000001";

struct RouteCase {
    const char* name;
    std::string ipv4;
    std::string ipv6;
    bool satisfied;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class LinuxNetworkPathMonitorRoutesTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(LinuxNetworkPathMonitorRoutesTest, FindsAUsableDefaultRoute) {
    const auto& c = GetParam();
    EXPECT_EQ(LinuxNetworkPathMonitor::hasDefaultRoute(c.ipv4, c.ipv6), c.satisfied) << c.ipv4 << "\n"
                                                                                     << c.ipv6;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LinuxNetworkPathMonitorRoutesTest,
    ::testing::Values(
        RouteCase{"Empty", "", "", false}, RouteCase{"HeaderOnly", kRouteHeader, "", false},
        RouteCase{"DefaultViaGatewayOnEth0",
                  kRouteHeader + route("eth0", "00000000", "0102A8C0", "0003", "00000000") +
                      route("eth0", "0002A8C0", "00000000", "0001", "00FFFFFF"),
                  "", true},
        RouteCase{"DefaultOnPointToPointLinkWithoutGateway",
                  kRouteHeader + route("ppp0", "00000000", "00000000", "0001", "00000000"), "", true},
        RouteCase{"OnlyTheLocalSubnet",
                  kRouteHeader + route("eth0", "0002A8C0", "00000000", "0001", "00FFFFFF"), "", false},
        RouteCase{"OnlyLoopback", kRouteHeader + route("lo", "00000000", "00000000", "0001", "00000000"), "",
                  false},
        RouteCase{"DefaultRouteNotUp",
                  kRouteHeader + route("eth0", "00000000", "0102A8C0", "0002", "00000000"), "", false},
        // A route to 0.0.0.0/8 starts at the same address as the default route but is not one.
        RouteCase{"ZeroDestinationWithAMask",
                  kRouteHeader + route("eth0", "00000000", "00000000", "0001", "000000FF"), "", false},
        // Unreachable and prohibit routes are listed as up, with the reject flag; a blackhole has no
        // device ("*"). None of them carries traffic anywhere.
        RouteCase{"UnreachableDefault", kRouteHeader + route("*", "00000000", "00000000", "0201", "00000000"),
                  "", false},
        RouteCase{"BlackholeDefault", kRouteHeader + route("*", "00000000", "00000000", "0001", "00000000"),
                  "", false},
        RouteCase{"RejectOnADevice", kRouteHeader + route("eth0", "00000000", "00000000", "0201", "00000000"),
                  "", false},
        RouteCase{"MalformedLinesAreSkipped",
                  kRouteHeader + "garbage\n\neth0\t00000000\n" +
                      route("eth0", "00000000", "0102A8C0", "zz", "00000000") +
                      route("wlan0", "00000000", "0102A8C0", "0003", "00000000"),
                  "", true},
        RouteCase{"MalformedLinesOnly", kRouteHeader + "garbage\n\neth0\t00000000\n\t\t\t\n", "garbage\n \n",
                  false},
        RouteCase{"Ipv6DefaultOnEth0", "",
                  route6(kLinkLocal6, "40", kZero6, "00000001", "eth0") +
                      route6(kZero6, "00", kGateway6, "00000003", "eth0"),
                  true},
        RouteCase{"Ipv6OnlyLoopbackAndLinkLocal", kRouteHeader,
                  route6(kLinkLocal6, "40", kZero6, "00000001", "eth0") +
                      route6(kLoopback6, "80", kZero6, "80200001", "lo"),
                  false},
        // The kernel always lists an unreachable default route on loopback.
        RouteCase{"Ipv6KernelUnreachableDefault", "", route6(kZero6, "00", kZero6, "00200200", "lo"), false},
        RouteCase{"Ipv6RejectDefaultOnADevice", "", route6(kZero6, "00", kZero6, "00200201", "eth0"), false},
        RouteCase{"Ipv6DefaultNotUp", "", route6(kZero6, "00", kGateway6, "00000002", "eth0"), false},
        RouteCase{"Ipv6ZeroDestinationWithAPrefix", "", route6(kZero6, "60", kZero6, "00000001", "eth0"),
                  false},
        RouteCase{"Ipv6MalformedSkipped", "",
                  "not a route\n" + kZero6 + " 00 " + kZero6 + "\n" +
                      route6(kZero6, "00", kGateway6, "00000003", "wlan0"),
                  true},
        RouteCase{"EitherFamilySuffices",
                  kRouteHeader + route("eth0", "0002A8C0", "00000000", "0001", "00FFFFFF"),
                  route6(kZero6, "00", kGateway6, "00000003", "eth0"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The monitor's thread ----

// Collects updates from the monitor's thread.
struct Updates {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::optional<bool> last;
    std::thread::id thread;

    void record(bool satisfied) {
        std::lock_guard lock(mutex);
        ++count;
        last = satisfied;
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    bool waitForFirst() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count > 0; });
    }
};

TEST(LinuxNetworkPathMonitorTest, StartDeliversTheCurrentStateOnItsOwnThread) {
    Updates updates;
    LinuxNetworkPathMonitor monitor;
    monitor.start([&](bool satisfied) { updates.record(satisfied); });
    ASSERT_TRUE(updates.waitForFirst()) << "no first update";
    monitor.cancel();
    std::lock_guard lock(updates.mutex);
    EXPECT_EQ(updates.count, 1);
    EXPECT_NE(updates.thread, std::this_thread::get_id());
    ASSERT_TRUE(updates.last.has_value());
}

TEST(LinuxNetworkPathMonitorTest, CancelReturnsPromptlyAndCanBeRepeated) {
    Updates updates;
    LinuxNetworkPathMonitor monitor;
    monitor.start([&](bool satisfied) { updates.record(satisfied); });
    ASSERT_TRUE(updates.waitForFirst());
    // The thread now waits for routing changes; cancel wakes it rather than waiting for one. (This
    // would hang instead of failing if it did not.)
    monitor.cancel();
    monitor.cancel();
    // Starting again after a cancel gives a fresh first update.
    Updates again;
    monitor.start([&](bool satisfied) { again.record(satisfied); });
    EXPECT_TRUE(again.waitForFirst());
    monitor.cancel();
    std::lock_guard lock(updates.mutex);
    EXPECT_EQ(updates.count, 1);
}

TEST(LinuxNetworkPathMonitorTest, DestroyingWithoutStartOrWhileRunningIsSafe) {
    { LinuxNetworkPathMonitor idle; }
    {
        LinuxNetworkPathMonitor cancelledOnly;
        cancelledOnly.cancel();
    }
    Updates updates;
    {
        LinuxNetworkPathMonitor running;
        running.start([&](bool satisfied) { updates.record(satisfied); });
        ASSERT_TRUE(updates.waitForFirst());
    }
    std::lock_guard lock(updates.mutex);
    EXPECT_EQ(updates.count, 1);
}

TEST(LinuxNetworkPathMonitorTest, CancelFromInsideTheUpdateStopsTheMonitor) {
    Updates updates;
    LinuxNetworkPathMonitor monitor;
    monitor.start([&](bool satisfied) {
        monitor.cancel(); // on the monitor's own thread: must not try to wait for itself
        updates.record(satisfied);
    });
    ASSERT_TRUE(updates.waitForFirst());
    // It can be started again.
    Updates again;
    monitor.start([&](bool satisfied) { again.record(satisfied); });
    EXPECT_TRUE(again.waitForFirst());
    monitor.cancel();
    std::lock_guard lock(updates.mutex);
    EXPECT_EQ(updates.count, 1);
}

} // namespace
} // namespace talvora
