#pragma once

#include "Meetings/MeetingSession.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "platform/OnDeviceLanguageModel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvora {

// Why meeting notes were not made; each case has one sentence for the user.
struct MeetingNotesError {
    static constexpr const char* kDomain = "MeetingNotesError";
    enum Code { Unavailable = 1, TimedOut = 2, EmptyTranscript = 3, EmptyOutput = 4, AllSectionsFailed = 5 };

    // What is missing for meeting notes and where to get it, by the model's reason.
    static Error unavailable(LanguageModelUnavailableReason reason);
    // Whether a stored error message says the model was missing (also in an earlier wording).
    static bool isUnavailableMessage(const std::string& message);
    // "Meeting notes generation timed out after 20 seconds."
    static Error timedOut(double seconds);
    static Error emptyTranscript();
    static Error emptyOutput();
    static Error allSectionsFailed();
};

// The structure the notes model is asked to fill in.
struct GeneratedMeetingNotes {
    std::string title;
    std::string summary;
    std::vector<std::string> keyPoints;
    std::vector<std::string> decisions;
    std::vector<std::string> actionItems;

    // The structure as the model is given it: each property with what to put in it.
    static const LanguageModelGenerationSchema& schema();
    // Reads the model's answer; a decoding failure of the model when it is not the structure.
    static Result<GeneratedMeetingNotes, Error> fromJsonText(const std::string& answer);
    // Title, summary and list items trimmed; items left empty dropped.
    MeetingNotes asMeetingNotes() const;
};

// Handle of one notes generation. Dropping it does not cancel the generation.
class MeetingNotesCall {
public:
    class Control {
    public:
        virtual ~Control() = default;
        virtual void cancel() = 0;
        virtual bool isFinished() const = 0;
    };

    MeetingNotesCall() = default;
    explicit MeetingNotesCall(std::shared_ptr<Control> control) : control_(std::move(control)) {}

    // The running model request ends at once with the cancellation error, and so does every later one:
    // the generation then reports what that makes of it (the cancellation error, or allSectionsFailed when
    // no part of a long transcript had been summarised yet). Any thread.
    void cancel() const {
        if (control_) control_->cancel();
    }
    // True once the outcome has been reported.
    bool isFinished() const { return !control_ || control_->isFinished(); }

private:
    std::shared_ptr<Control> control_;
};

// Writes meeting notes with the on-device language model. A transcript of up to 10000 characters goes
// to the model in one request; a longer one is summarised part by part, and the part summaries are
// consolidated in a last request. Every request runs in a fresh session at temperature 0 and is raced
// against the per-request time-out on the scheduler; requests run one after another.
class MeetingNotesGenerator {
public:
    static constexpr double kPerChunkTimeout = 20;
    static constexpr int kMaxChunkCharacters = 10000;
    static constexpr const char* kSectionPlaceholder = "[section unavailable]";

    using Outcome = Result<MeetingNotes, Error>;
    using Completion = std::function<void(Outcome)>;

    MeetingNotesGenerator(OnDeviceLanguageModel& model, Scheduler& scheduler,
                          double perChunkTimeout = kPerChunkTimeout);
    // Abandons running generations: their requests are stopped and their completions never run.
    ~MeetingNotesGenerator();
    MeetingNotesGenerator(const MeetingNotesGenerator&) = delete;
    MeetingNotesGenerator& operator=(const MeetingNotesGenerator&) = delete;

    // Notes for the segments of a meeting, in transcript order. `completion` runs once, later, on the
    // scheduler's thread, with the notes or: MeetingNotesError unavailable (checked first),
    // emptyTranscript, allSectionsFailed or timedOut, the model's own error, or the cancellation error.
    // Call on the scheduler's thread.
    MeetingNotesCall generate(std::vector<MeetingSegment> segments, Completion completion);

    double perChunkTimeout() const { return perChunkTimeout_; }

private:
    class Job;

    OnDeviceLanguageModel& model_;
    Scheduler& scheduler_;
    const double perChunkTimeout_;
    std::mutex jobsMutex_;
    std::vector<std::weak_ptr<Job>> jobs_;
};

} // namespace talvora
