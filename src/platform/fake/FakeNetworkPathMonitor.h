#pragma once

#include "platform/NetworkPathMonitor.h"

namespace talvora {

class FakeNetworkPathMonitor : public NetworkPathMonitor {
public:
    int starts = 0;
    bool cancelled = false;
    std::function<void(bool)> handler;

    void start(std::function<void(bool)> update) override {
        ++starts;
        handler = std::move(update);
    }
    void cancel() override { cancelled = true; }
    void deliver(bool satisfied) {
        if (handler) handler(satisfied);
    }
};

} // namespace talvora
