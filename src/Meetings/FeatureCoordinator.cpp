#include "Meetings/FeatureCoordinator.h"

#include "app/AppNotifications.h"
#include "app/AppState.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "history/PipelineHistoryItem.h"
#include "overlays/NotchIslandManager.h"

namespace talvora {

FeatureCoordinator::FeatureCoordinator(NotchIslandManager* island, NotificationCenter* notifications)
    : island_(island), notifications_(notifications) {}

void FeatureCoordinator::start(AppState& appState) {
    appState_ = &appState;
    if (startCount_++ == 0) {
        wireNotchIsland();
        log_.info("feature coordinator started");
    }
}

void FeatureCoordinator::stopAll() {
    if (isMeetingRecording()) log_.info("meeting recording preserved for next launch");
}

std::vector<std::string>
FeatureCoordinator::recentTranscripts(const std::vector<PipelineHistoryItem>& history) {
    std::vector<std::string> texts;
    for (const auto& item : history) {
        std::string text(text::trimmed(item.postProcessedTranscript));
        if (text.empty()) text = std::string(text::trimmed(item.rawTranscript));
        if (text.empty()) continue;
        texts.push_back(std::move(text));
        if (texts.size() == 3) break;
    }
    return texts;
}

void FeatureCoordinator::post(const char* name) const {
    if (notifications_) notifications_->post(name);
}

void FeatureCoordinator::wireNotchIsland() {
    if (!island_) return;
    std::weak_ptr<void> alive = lifetime_.token();
    island_->recentTranscriptsProvider = [this, alive] {
        if (alive.expired() || !appState_) return std::vector<std::string>{};
        return recentTranscripts(appState_->pipelineHistory());
    };
    island_->onNewDictation = lifetime_.guard([this] {
        if (appState_) appState_->toggleRecording();
    });
    island_->onToggleMeetingRecording =
        lifetime_.guard([this] { post(notifications::kTalvoraStartMeetingRecording); });
    island_->onOpenDashboard = lifetime_.guard([this] { post(notifications::kShowDashboard); });
    island_->onOpenTransforms = lifetime_.guard([this] { post(notifications::kShowDashboard); });
}

} // namespace talvora
