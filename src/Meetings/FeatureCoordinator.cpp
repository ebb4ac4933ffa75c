#include "Meetings/FeatureCoordinator.h"

namespace talvora {

void FeatureCoordinator::start(AppState& appState) {
    appState_ = &appState;
    if (startCount_++ == 0) log_.info("feature coordinator started");
}

void FeatureCoordinator::stopAll() {
    if (isMeetingRecording()) log_.info("meeting recording preserved for next launch");
}

} // namespace talvora
