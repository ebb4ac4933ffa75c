#pragma once

#include "services/Activation/SyncService.h"
#include "ui/settings/AccountSettings.h"

#include <memory>
#include <utility>

namespace talvora {

// The Account page's view of the settings and activity sync.
class SyncServiceAccountSync final : public AccountSync {
public:
    explicit SyncServiceAccountSync(SyncService& sync) : sync_(sync) {}

    std::optional<Date> lastSyncAt() const override { return sync_.lastSyncAt.get(); }
    bool isSyncing() const override { return sync_.isSyncing.get(); }
    void syncNow() override { sync_.syncNow(); }
    void stop() override { sync_.stop(); }
    Connection observeChanges(std::function<void()> changed) override {
        auto shared = std::make_shared<std::function<void()>>(std::move(changed));
        auto last = sync_.lastSyncAt.observe([shared](const std::optional<Date>&) { (*shared)(); });
        auto syncing = sync_.isSyncing.observe([shared](bool) { (*shared)(); });
        return Connection([last = std::make_shared<Connection>(std::move(last)),
                           syncing = std::make_shared<Connection>(std::move(syncing))]() mutable {
            last->disconnect();
            syncing->disconnect();
        });
    }

private:
    SyncService& sync_;
};

} // namespace talvora
