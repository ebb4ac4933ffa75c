#include "platform/linux/LinuxNetworkPathMonitor.h"

#include "foundation/Files.h"

#include <cstdlib>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvora {

LinuxNetworkPathMonitor::~LinuxNetworkPathMonitor() { cancel(); }

namespace {
unsigned long parseHex(const std::string& text) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 16);
    return (end && *end == '\0') ? value : 0;
}
} // namespace

bool LinuxNetworkPathMonitor::hasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes) {
    // A route carries traffic when it is up and not a reject route (unreachable, prohibit; the kernel
    // lists those as up too). A blackhole route has no device ("*").
    constexpr unsigned long kRouteUp = 0x1, kRouteReject = 0x200;
    auto usable = [](const std::string& iface, const std::string& flags) {
        return iface != "lo" && iface != "*" && (parseHex(flags) & (kRouteUp | kRouteReject)) == kRouteUp;
    };
    std::istringstream v4(ipv4Routes);
    std::string line;
    std::getline(v4, line); // header
    while (std::getline(v4, line)) {
        // interface, destination, gateway, flags, refcount, use, metric, mask, ...
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
        if (destination != "00000000" || mask != "00000000") continue;
        if (usable(iface, flags)) return true;
    }
    std::istringstream v6(ipv6Routes);
    while (std::getline(v6, line)) {
        // destination, prefix length, source, source prefix, next hop, metric, refcount, use, flags, iface
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >>
              flags >> iface))
            continue;
        if (prefix != "00" || destination != std::string(32, '0')) continue;
        if (usable(iface, flags)) return true;
    }
    return false;
}

namespace {
bool currentlySatisfied() {
    auto v4 = files::read("/proc/net/route", 1 << 20);
    auto v6 = files::read("/proc/net/ipv6_route", 1 << 20);
    return LinuxNetworkPathMonitor::hasDefaultRoute(v4 ? *v4 : std::string(), v6 ? *v6 : std::string());
}
} // namespace

void LinuxNetworkPathMonitor::start(std::function<void(bool satisfied)> update) {
    if (thread_.joinable()) {
        if (!cancelled_ || thread_.get_id() == std::this_thread::get_id()) return;
        cancel(); // collects a thread that was cancelled from inside its own update
    }
    cancelled_ = false;
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this, update = std::move(update)] { run(update); });
}

void LinuxNetworkPathMonitor::cancel() {
    cancelled_ = true;
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    // Called from an update, on the monitor's own thread: the thread ends by itself once the update
    // returns; the next cancel from outside, or the destructor, collects it.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

void LinuxNetworkPathMonitor::run(std::function<void(bool)> update) {
    int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(sock);
            sock = -1;
        }
    }
    bool last = currentlySatisfied();
    update(last);
    // Without change notifications, or without a way for cancel() to wake the wait, the first answer
    // stands.
    if (sock >= 0 && wakeFd_ < 0) {
        close(sock);
        sock = -1;
    }
    if (sock < 0) return;
    char buffer[8192];
    while (!cancelled_) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (cancelled_ || (fds[1].revents & POLLIN)) break;
        if (fds[0].revents & POLLIN) {
            // Drain the burst of messages one change causes, then look at the tables once.
            while (recv(sock, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
            bool now = currentlySatisfied();
            if (now != last) {
                last = now;
                update(now);
            }
        }
    }
    close(sock);
}

} // namespace talvora
