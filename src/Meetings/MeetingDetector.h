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
class GlobalEventMonitor;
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
// It evaluates when the sound server reports that recording started or stopped, when the default
// microphone changes and, with `activations`, when another application comes to the front or the window
// in front changes (a browser's page or tab: its title changes). The evaluation timer runs only while
// something can change without such a report: while the microphone is in use, a sighting waits for its
// confirmation or an episode for its end, and, with prompt-on-open, without reports of switches. An idle
// detector therefore does not wake, with a browser in front neither. Where it must look by itself, the
// browser in front is read again only when it shows another window or title, or else less and less
// often while nothing changes (3 s, then twice as long each time, up to 48 s).
//
// Created, started and stopped on the main thread; all of its work runs on a serial queue of its own,
// and both callbacks are called on the main thread (through `main`).
class MeetingDetector final : public MeetingDetection {
public:
    static constexpr double kEvaluationInterval = 3.0;
    static constexpr double kMinimumSightingSpacing = 2.5;
    static constexpr int kSightingsToConfirm = 2;
    static constexpr double kSignalAbsenceEndsEpisode = 10.0;
    static constexpr double kCooldown = 300.0;
    // The longest wait between two looks at an unchanged browser in front, without reports of changes.
    static constexpr double kLongestUnchangedBrowserWait = 48.0;

    MeetingDetector(Scheduler& main, MicrophoneActivity& microphones, FrontmostApplicationReader& frontmost,
                    MeetingApps& apps, BrowserMeetingProbe& probe,
                    const std::string& queueLabel = "com.talvora.Talvora.meeting-detector",
                    GlobalEventMonitor* activations = nullptr);
    ~MeetingDetector() override;
    MeetingDetector(const MeetingDetector&) = delete;
    MeetingDetector& operator=(const MeetingDetector&) = delete;

    // Both return at once; the work happens on the detector's queue. Starting twice, or stopping a
    // stopped detector, does nothing. Stopping forgets a pending sighting and the cool-downs, but not
    // the meetings offered in an episode that is still going on. Starting a started detector looks again
    // at whether its timer must run (the prompt-on-open setting may have changed).
    void start() override;
    void stop() override;

    // Waits until the detector's queue has run everything queued so far (for tests and shutdown).
    void waitUntilIdle();

private:
    enum class EvalTrigger { initial, tick, micChange, deviceChange, frontChange, windowChange };
    static const char* name(EvalTrigger trigger);

    // Runs `work` on the queue while the detector lives; callable from any thread.
    void onQueue(std::function<void()> work);
    // A callback for listeners and timers, which may fire after the detector is gone: it hands `work` to the
    // queue, which runs it only while the detector lives.
    std::function<void()> queued(std::function<void()> work) const;

    void bindDeviceChangeListener();
    void unbindDeviceChangeListener();
    void bindMicrophoneListener();
    void unbindMicrophoneListener();
    void evaluate(EvalTrigger trigger);
    // A change of the window in front, evaluated at once, or once its spacing from the last is over (a
    // page whose title keeps changing is read every few seconds, not at every change).
    void frontWindowChanged();
    // Starts or stops the evaluation timer as what was last seen asks.
    void updateEvaluationTimer();
    bool needsEvaluationTimer() const;
    // `holder`: the meeting application or background browser found using the microphone, by name.
    std::optional<MeetingDetectionInfo> identifyMeeting(std::optional<std::string>& holder);
    // Logs once when an application starts using the microphone and once when it stops, not at every look.
    void noteMicrophoneHolder(std::optional<std::string> holder);
    std::optional<MeetingDetectionInfo> identifyOpenedMeeting(EvalTrigger trigger);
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
    GlobalEventMonitor* activations_;
    Connection activationWatch_;  // main thread only
    Connection frontWindowWatch_; // main thread only
    std::shared_ptr<SerialQueue> workQueue_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

    // ---- On the work queue only ----
    bool isStarted_ = false;
    Cancellable evalTimer_;
    bool timerRunning_ = false;
    bool frontChangesReported_ = false;
    // What the last evaluation saw: the microphone in use, and by which application we know.
    bool micActive_ = false;
    std::optional<std::string> micHolder_;
    // The browser in front as last read without finding a meeting (process and window title), and when
    // a timer tick may read it again while it stays so.
    struct UnchangedBrowser {
        int pid = 0;
        std::optional<std::string> windowTitle;
        double wait = 0;
        double nextLookAt = 0;
    };
    std::optional<UnchangedBrowser> unchangedBrowser_;
    double lastWindowChangeAt_ = -std::numeric_limits<double>::infinity();
    Cancellable windowChangeDue_;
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
