#pragma once

#include "platform/SystemLocale.h"

#include <mutex>
#include <string>

namespace talvora {

class FakeSystemLocale : public SystemLocale {
public:
    explicit FakeSystemLocale(std::string identifier = "en-US") : identifier_(std::move(identifier)) {}
    std::string currentIdentifier() override {
        std::lock_guard lock(mutex_);
        return identifier_;
    }
    void set(std::string identifier) {
        std::lock_guard lock(mutex_);
        identifier_ = std::move(identifier);
    }

private:
    std::mutex mutex_;
    std::string identifier_;
};

} // namespace talvora
