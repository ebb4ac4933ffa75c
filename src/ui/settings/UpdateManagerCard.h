#pragma once

#include "services/UpdateManager.h"
#include "ui/settings/UpdatesCard.h"

namespace talvora {

// The General tab's Updates card over the application's update manager.
class UpdateManagerCard : public UpdatesCardService {
public:
    explicit UpdateManagerCard(UpdateManager& updates) : updates_(updates) {}

    State state() const override;
    [[nodiscard]] Connection observe(std::function<void()> changed) override;
    void setAutoCheckEnabled(bool enabled) override { updates_.setAutoCheckEnabled(enabled); }
    void checkForUpdates() override { updates_.checkForUpdates(true); }
    void showReleaseNotes() override { updates_.showLatestReleaseNotes(); }
    void downloadAndInstall() override;
    void cancelDownload() override { updates_.cancelDownload(); }
    void resetStatusToIdle() override { updates_.resetStatusToIdle(); }

private:
    UpdateManager& updates_;
};

} // namespace talvora
