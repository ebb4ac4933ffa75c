#pragma once

#include "platform/NetworkPathMonitor.h"

#include <atomic>
#include <thread>

namespace talvora {

// Watches the kernel's routing table through a netlink socket: the path is satisfied while an
// interface that is up has a default route (IPv4 or IPv6). Updates run on the monitor's own thread.
class LinuxNetworkPathMonitor : public NetworkPathMonitor {
public:
    LinuxNetworkPathMonitor() = default;
    ~LinuxNetworkPathMonitor() override;

    void start(std::function<void(bool satisfied)> update) override;
    void cancel() override;

    // Whether the routing tables (in the text form of /proc/net/route and /proc/net/ipv6_route) hold a
    // default route on an interface other than loopback.
    static bool hasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes);

private:
    void run(std::function<void(bool)> update);

    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> cancelled_{false};
};

} // namespace talvora
