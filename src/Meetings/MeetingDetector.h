#pragma once

#include "Meetings/MeetingDetectionInfo.h"
#include "Meetings/MeetingParts.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace talvora {

class BrowserMeetingProbe;
class FrontmostApplicationReader;
class MeetingApps;
class MicrophoneActivity;
class SerialQueue;
struct AudioInputClient;

// Decides that a meeting is going on, and when it is over. While the microphone is in use it looks for a
// call application that records from it, then for a meeting in the browser in front, then for a browser
// in the background that records; with prompt-on-open it also recognises a call application or a browser
// meeting in front before the microphone is used. A sighting counts once it is seen again at least 2.5 s
// later; each meeting is offered once per episode; an episode ends 10 s after the signal went, and an
// offered meeting then rests for 300 s.
//
// Created and started on the main thread; all of its work runs on a serial queue of its own, and both
// callbacks are called on the main thread (through `main`).
class MeetingDetector final : public MeetingDetection {
public:
    static constexpr double kEvaluationInterval = 3.0;
    static constexpr double kMinimumSightingSpacing = 2.5;
    static constexpr int kSightingsToConfirm = 2;
    static constexpr double kSignalAbsenceEndsEpisode = 10.0;
    static constexpr double kCooldown = 300.0;

    MeetingDetector(Scheduler& main, MicrophoneActivity& microphones, FrontmostApplicationReader& frontmost,
                    MeetingApps& apps, BrowserMeetingProbe& probe,
                    const std::string& queueLabel = "com.talvora.Talvora.meeting-detector");
    ~MeetingDetector() override;
    MeetingDetector(const MeetingDetector&) = delete;
    MeetingDetector& operator=(const MeetingDetector&) = delete;

    // Both return at once; the work happens on the detector's queue. Starting twice, or stopping a
    // stopped detector, does nothing. Stopping forgets a pending sighting and the cool-downs, but not
    // the meetings offered in an episode that is still going on.
    void start() override;
    void stop() override;

    // Waits until the detector's queue has run everything queued so far (for tests and shutdown).
    void waitUntilIdle();

private:
    enum class EvalTrigger { initial, tick, micChange, deviceChange };
    static const char* name(EvalTrigger trigger);

    // Runs `work` on the queue while the detector lives; callable from any thread.
    void onQueue(std::function<void()> work);

    void bindDeviceChangeListener();
    void unbindDeviceChangeListener();
    void bindMicrophoneListener();
    void unbindMicrophoneListener();
    void evaluate(EvalTrigger trigger);
    std::optional<MeetingDetectionInfo> identifyMeeting();
    std::optional<MeetingDetectionInfo> identifyOpenedMeeting();
    // `seenIds`: what the running application was seen as (desktop-file id, program name).
    MeetingDetectionInfo nativeInfo(const std::string& bundleID,
                                    const std::vector<std::string>& seenIds) const;
    // The client's identifier that the tables know as a native meeting application, or as a browser.
    std::optional<std::string> nativeMeetingAppOf(const AudioInputClient& client) const;
    std::optional<std::string> browserOf(const AudioInputClient& client) const;
    void applyState(const std::optional<MeetingDetectionInfo>& detected);
    bool shouldPrompt(const MeetingDetectionInfo& info, double now) const;
    void fireDetected(const MeetingDetectionInfo& info);
    void fireEnded();

    Scheduler& main_;
    MicrophoneActivity& microphones_;
    FrontmostApplicationReader& frontmost_;
    MeetingApps& apps_;
    BrowserMeetingProbe& probe_;
    std::shared_ptr<SerialQueue> workQueue_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    // ---- On the work queue only ----
    bool isStarted_ = false;
    Cancellable evalTimer_;
    std::optional<std::string> currentInputDevice_;
    Connection micRunningListener_;
    Connection deviceChangeListener_;
    std::optional<std::string> pendingKey_;
    int pendingCount_ = 0;
    double lastCountAt_ = -std::numeric_limits<double>::infinity();
    bool episodeConfirmed_ = false;
    std::set<std::string> activePromptedKeys_;
    std::map<std::string, double> cooldownUntil_;
    std::optional<double> signalClearedAt_;

    Logger log_{"MeetingDetection"};
    Lifetime lifetime_;
};

} // namespace talvora
