#pragma once

#include <functional>

namespace talvora {

// Tells whether the machine has a usable network path, on every change.
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    // Starts watching; `update` runs on the monitor's own thread with whether the path is satisfied,
    // once soon after starting and then at every change.
    virtual void start(std::function<void(bool satisfied)> update) = 0;
    virtual void cancel() = 0;
};

} // namespace talvora
