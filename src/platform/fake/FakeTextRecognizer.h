#pragma once

#include "platform/TextRecognizer.h"

#include <functional>
#include <mutex>

namespace talvora {

// Recognition whose result the test sets; `beforeRecognize` lets a test hold it (a slow recognition).
class FakeTextRecognizer : public TextRecognizer {
public:
    void setUnavailableReason(std::optional<std::string> reason) {
        std::lock_guard lock(mutex_);
        reason_ = std::move(reason);
    }
    void setLines(std::optional<std::vector<std::string>> lines) {
        std::lock_guard lock(mutex_);
        lines_ = std::move(lines);
    }
    void setBeforeRecognize(std::function<void(std::stop_token)> hook) {
        std::lock_guard lock(mutex_);
        before_ = std::move(hook);
    }
    int recognitions() const {
        std::lock_guard lock(mutex_);
        return recognitions_;
    }

    std::optional<std::string> unavailableReason() override {
        std::lock_guard lock(mutex_);
        return reason_;
    }
    std::optional<std::vector<std::string>> recognize(const CapturedImage&, std::stop_token stop) override {
        std::function<void(std::stop_token)> hook;
        {
            std::lock_guard lock(mutex_);
            ++recognitions_;
            hook = before_;
        }
        if (hook) hook(stop);
        if (stop.stop_requested()) return std::nullopt;
        std::lock_guard lock(mutex_);
        if (reason_) return std::nullopt;
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> reason_;
    std::optional<std::vector<std::string>> lines_;
    std::function<void(std::stop_token)> before_;
    int recognitions_ = 0;
};

} // namespace talvora
