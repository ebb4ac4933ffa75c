#pragma once

#include "foundation/Log.h"
#include "foundation/Signal.h"

namespace talvora {

class AppState;

namespace notifications {
// Posted with no object to start a meeting recording, or to finish the running one.
inline constexpr const char* kTalvoraStartMeetingRecording = "talvoraStartMeetingRecording";
} // namespace notifications

// Owns the optional features (meetings, selection assistant, transform shortcuts, the island) and
// switches them on and off. Main thread only.
class FeatureCoordinator {
public:
    FeatureCoordinator() = default;

    // Remembers the controller and applies the feature toggles; safe to call again after setup reruns.
    void start(AppState& appState);
    // Stops every optional feature; called at termination.
    void stopAll();

    // The controller handed to the last start(), and how often the feature toggles were applied.
    AppState* appState() const { return appState_; }
    int startCount() const { return startCount_; }

    Published<bool> isMeetingRecording{false};
    Published<bool> isProcessingMeeting{false};
    Published<double> meetingElapsed{0};

private:
    AppState* appState_ = nullptr;
    int startCount_ = 0;
    Logger log_{"FeatureCoordinator"};
};

} // namespace talvora
