#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Signal.h"

#include <string>
#include <vector>

namespace talvora {

class AppState;
class NotchIslandManager;
class NotificationCenter;
struct PipelineHistoryItem;

namespace notifications {
// Posted with no object to start a meeting recording, or to finish the running one.
inline constexpr const char* kTalvoraStartMeetingRecording = "talvoraStartMeetingRecording";
// Posted with no object to import an audio file as a new meeting; the user-info entry kMeetingAudioUrlKey
// holds the file as a std::filesystem::path.
inline constexpr const char* kTalvoraImportMeetingAudio = "talvoraImportMeetingAudio";
inline constexpr const char* kMeetingAudioUrlKey = "url";
} // namespace notifications

// Owns the optional features (meetings, selection assistant, transform shortcuts, the island) and
// switches them on and off. Main thread only.
class FeatureCoordinator {
public:
    // The island whose quick actions and recent list the coordinator serves, and the centre it posts
    // them to; both optional.
    explicit FeatureCoordinator(NotchIslandManager* island = nullptr,
                                NotificationCenter* notifications = nullptr);

    // Remembers the controller and applies the feature toggles; safe to call again after setup reruns.
    // The first call also wires the island's quick actions.
    void start(AppState& appState);
    // Stops every optional feature; called at termination.
    void stopAll();

    // The controller handed to the last start(), and how often the feature toggles were applied.
    AppState* appState() const { return appState_; }
    int startCount() const { return startCount_; }

    // The island's recent list: up to three texts of the latest dictations (newest first), each the
    // cleaned text or, when that is empty, the raw one, trimmed; empty ones are skipped.
    static std::vector<std::string> recentTranscripts(const std::vector<PipelineHistoryItem>& history);

    Published<bool> isMeetingRecording{false};
    Published<bool> isProcessingMeeting{false};
    Published<double> meetingElapsed{0};

private:
    void wireNotchIsland();
    void post(const char* name) const;

    NotchIslandManager* island_;
    NotificationCenter* notifications_;
    AppState* appState_ = nullptr;
    int startCount_ = 0;
    Logger log_{"FeatureCoordinator"};
    Lifetime lifetime_;
};

} // namespace talvora
