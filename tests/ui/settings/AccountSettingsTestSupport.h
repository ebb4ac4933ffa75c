#pragma once

#include "ui/settings/AccountSettings.h"

#include <functional>
#include <optional>

namespace talvora::testing {

// A sync service the test drives: passes end when the test says, with or without success.
class FakeAccountSync : public AccountSync {
public:
    int passes = 0;
    std::function<void()> onStop;

    std::optional<Date> lastSyncAt() const override { return lastSyncAt_; }
    bool isSyncing() const override { return syncing_; }
    void syncNow() override {
        ++passes;
        syncing_ = true;
        changed_.emit();
    }
    void stop() override {
        syncing_ = false;
        lastSyncAt_.reset();
        if (onStop) onStop();
        changed_.emit();
    }
    Connection observeChanges(std::function<void()> changed) override {
        return changed_.connect(std::move(changed));
    }

    // The running pass ends; a time when it succeeded.
    void finishPass(std::optional<Date> succeededAt) {
        syncing_ = false;
        if (succeededAt) lastSyncAt_ = succeededAt;
        changed_.emit();
    }
    // A push of the subscriptions succeeded.
    void succeedInBackground(Date at) {
        lastSyncAt_ = at;
        changed_.emit();
    }
    void setSyncing(bool syncing) {
        syncing_ = syncing;
        changed_.emit();
    }

private:
    std::optional<Date> lastSyncAt_;
    bool syncing_ = false;
    Signal<> changed_;
};

} // namespace talvora::testing
