#pragma once

#include "Meetings/MeetingDetectionInfo.h"
#include "Meetings/MeetingSession.h"
#include "Meetings/SystemAudioScope.h"
#include "foundation/Error.h"
#include "foundation/Result.h"
#include "foundation/Signal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

class MeetingStore;

// The parts the feature coordinator drives, as it sees them (each has its one real implementation; tests
// put fakes in their place). Main thread only.

// Notices meetings going on.
class MeetingDetection {
public:
    virtual ~MeetingDetection() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Set by the owner before start(); called on the main thread.
    std::function<void(const MeetingDetectionInfo&)> onMeetingDetected;
    std::function<void()> onMeetingEnded;
};

// Records one meeting at a time (see MeetingRecorder).
class MeetingRecording {
public:
    virtual ~MeetingRecording() = default;
    virtual Result<MeetingSession, Error> start(SystemAudioScope scope, const MeetingSession& session,
                                                MeetingStore& store, const std::optional<std::string>& deviceUID) = 0;
    virtual std::optional<MeetingSession> stop() = 0;
    virtual void cancel() = 0;

    Published<bool> isRecording{false};
    Published<double> elapsed{0};
    Published<float> level{0};
    // The stopped meeting's final record, once its microphone file is in place.
    std::function<void(const MeetingSession&)> onFinalized;
    // A stop that found no record.
    std::function<void()> onAborted;
};

// The floating meeting panel: the record prompt and the recording indicator.
class MeetingOverlay {
public:
    virtual ~MeetingOverlay() = default;
    virtual void showMeetingPrompt(const std::string& sourceName, const std::string& appName,
                                   const std::optional<std::string>& bundleID, SystemAudioScope defaultScope,
                                   std::function<bool(SystemAudioScope)> onStart,
                                   std::function<void(const std::string& bundleID)> onMute,
                                   std::function<void()> onDismiss) = 0;
    virtual void showRecordingIndicator(std::function<double()> elapsedProvider, std::function<void()> onStop,
                                        std::function<void()> onCancel) = 0;
    virtual void dismiss() = 0;
};

// The one processing queue: jobs run one at a time in the order asked.
class MeetingProcessingQueue {
public:
    virtual ~MeetingProcessingQueue() = default;
    // Processes a stored meeting's tracks; `done` runs on the main thread when its job has ended.
    virtual void process(const Uuid& sessionID, const std::string& localePreference, std::function<void()> done) = 0;
    // Imports an audio file as a new meeting.
    virtual void importAudio(const std::filesystem::path& file, const std::string& localePreference) = 0;
    // Drops the meeting's job: a late result is not written.
    virtual void cancel(const Uuid& sessionID) = 0;
};

} // namespace talvora
