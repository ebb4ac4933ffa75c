#pragma once

#include "platform/SystemLocale.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace talvora {

class FakeSystemLocale : public SystemLocale {
public:
    explicit FakeSystemLocale(std::string identifier = "en-US") : identifier_(std::move(identifier)) {}
    std::string currentIdentifier() override {
        std::lock_guard lock(mutex_);
        return identifier_;
    }
    // Knows only the names it was given.
    std::optional<std::string> languageName(const std::string& code) override {
        std::lock_guard lock(mutex_);
        auto found = names_.find(code);
        return found == names_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void set(std::string identifier) {
        std::lock_guard lock(mutex_);
        identifier_ = std::move(identifier);
    }
    void setLanguageName(std::string code, std::string name) {
        std::lock_guard lock(mutex_);
        names_[std::move(code)] = std::move(name);
    }

private:
    std::mutex mutex_;
    std::string identifier_;
    std::map<std::string, std::string> names_;
};

} // namespace talvora
