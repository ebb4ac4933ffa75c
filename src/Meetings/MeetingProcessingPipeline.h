#pragma once

#include "Meetings/MeetingNotesGenerator.h"
#include "Meetings/MeetingParts.h"
#include "Meetings/MeetingSession.h"
#include "Meetings/TimedTranscription.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/SystemLocale.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

class MeetingStore;
class SerialQueue;

// Turns a meeting's audio into a finished record: transcribes the microphone track, then the system
// track, merges them into time-ordered lines labelled "You" and "Others", fills in title and duration,
// asks for notes and writes every step into the record through the store. Also imports an audio file as
// a new meeting and writes a stored meeting's notes again.
//
// Every job (processing, import, notes) runs on one queue, strictly one after another in the order asked
// for; a failing job does not hold up the next. The outcome of a job is written into the record
// (`status`, `errorMessage`), not reported, except for notes regeneration. A job cannot hang the queue:
// each track's transcription is bounded by the track's length and every notes request by its own
// time-out. Records are read again after every wait, so a rename or an edit made meanwhile is kept, and
// a meeting deleted meanwhile is not written back.
//
// Main thread (the scheduler's thread) only; completions run there too. The store passed to a job must
// outlive it.
class MeetingProcessingPipeline {
public:
    // Both tracks are cut into lines at pauses longer than this, in seconds.
    static constexpr double kPauseGap = 1.5;
    static constexpr const char* kFallbackTitlePrefix = "Meeting ";
    // The name of an imported file's only speaker.
    static constexpr const char* kImportedSpeakerName = "Speaker";
    static constexpr const char* kNoSpeechMessage = "No speech was found in this recording.";

    struct Options {
        // The time zone of date titles (an Olson name); empty for the system's.
        std::string timeZone;
        // Where imported files are copied, off the main thread; null copies on the scheduler's thread.
        SerialQueue* fileQueue = nullptr;
        double notesTimeout = MeetingNotesGenerator::kPerChunkTimeout;
    };

    // `transcription` turns one track into timed words (its completions must arrive on `scheduler`);
    // `model` writes the notes; `systemLocale` is the user's locale for date titles. All outlive the
    // pipeline.
    MeetingProcessingPipeline(const TimedTranscription& transcription, OnDeviceLanguageModel& model,
                              Scheduler& scheduler, SystemLocale& systemLocale, Options options);
    MeetingProcessingPipeline(const TimedTranscription& transcription, OnDeviceLanguageModel& model,
                              Scheduler& scheduler, SystemLocale& systemLocale)
        : MeetingProcessingPipeline(transcription, model, scheduler, systemLocale, Options{}) {}
    // Jobs not yet started are dropped and running ones stopped; no completion runs afterwards.
    ~MeetingProcessingPipeline();
    MeetingProcessingPipeline(const MeetingProcessingPipeline&) = delete;
    MeetingProcessingPipeline& operator=(const MeetingProcessingPipeline&) = delete;

    // Processes a recorded meeting's "mic.wav" and "system.wav" into its transcript and notes.
    // `localePreference` is the user's transcription language, passed on unchanged. `done` runs once the
    // job has finished, whatever the outcome (which is in the record).
    void process(const Uuid& sessionID, MeetingStore& store, const std::string& localePreference,
                 std::function<void()> done = {});

    // Drops the processing of this meeting: a job not yet started does nothing, and a running one stops
    // its transcription and writes nothing more into the record (someone else decided its outcome).
    void cancel(const Uuid& sessionID);
    // Copies an audio file into a new meeting's folder as "imported.<extension>" and processes it as the
    // others' track. `done` gets the new meeting's id, or nothing when the file could not be copied (no
    // record and no folder are left behind then).
    void importAudio(const std::filesystem::path& fileURL, MeetingStore& store,
                     const std::string& localePreference, std::function<void(std::optional<Uuid>)> done = {});

    // Writes a stored meeting's notes again from its transcript, replacing edited notes. `done` gets
    // success, or the notes error (MeetingNotesError emptyTranscript for a missing meeting or one
    // without lines); a failure leaves the record untouched.
    void regenerateNotes(const Uuid& sessionID, MeetingStore& store,
                         std::function<void(Result<void, Error>)> done = {});

    // "Meeting " and the date in the locale's medium style without a time ("Meeting Mar 14, 2025").
    static std::string fallbackTitle(Date date, const std::string& localeIdentifier,
                                     const std::string& timeZone = "");
    // The same in the user's current locale and the pipeline's time zone.
    std::string fallbackTitle(Date date) const;

    // Jobs asked for and not yet finished (the running one included).
    size_t pendingJobs() const { return queue_.size() + (running_ ? 1 : 0); }

private:
    using Job = std::function<void(std::function<void()> finished)>;
    struct TrackWords;

    void enqueue(Job job);
    void runNext();

    void runProcess(const Uuid& sessionID, MeetingStore& store, const std::string& localePreference,
                    std::function<void()> finished);
    void transcribeChannel(const Uuid& sessionID, MeetingStore& store,
                           const std::optional<std::string>& fileName, const std::string& localePreference,
                           std::function<void(TrackWords)> done);
    void finalize(const Uuid& sessionID, std::vector<MeetingSegment> segments,
                  std::optional<std::string> transcriptionProblem, MeetingStore& store,
                  std::function<void()> finished);
    void runImportAudio(const std::filesystem::path& fileURL, MeetingStore& store,
                        const std::string& localePreference,
                        std::function<void(std::optional<Uuid>)> finished);
    void importCopied(const Uuid& id, const std::string& storedName, const std::filesystem::path& fileURL,
                      bool copied, MeetingStore& store, const std::string& localePreference,
                      std::function<void(std::optional<Uuid>)> finished);
    void runRegenerate(const Uuid& sessionID, MeetingStore& store,
                       std::function<void(Result<void, Error>)> finished);
    void applyRetitle(MeetingSession& session, const MeetingNotes& notes) const;

    const TimedTranscription& transcription_;
    Scheduler& scheduler_;
    SystemLocale& systemLocale_;
    Options options_;
    MeetingNotesGenerator notesGenerator_;
    std::deque<Job> queue_;
    bool running_ = false;
    // The meeting the running processing job works on, and the meetings whose processing was dropped.
    std::optional<Uuid> processingID_;
    std::set<Uuid> cancelled_;
    // Stops the running job's transcription (cancel, or the pipeline going away).
    std::stop_source jobStop_;
    Lifetime lifetime_;
};

// The pipeline as the feature coordinator queues its work: on the application's one meeting store.
class StoredMeetingProcessing final : public MeetingProcessingQueue {
public:
    StoredMeetingProcessing(MeetingProcessingPipeline& pipeline, MeetingStore& store)
        : pipeline_(pipeline), store_(store) {}
    void process(const Uuid& sessionID, const std::string& localePreference, std::function<void()> done) override {
        pipeline_.process(sessionID, store_, localePreference, std::move(done));
    }
    void importAudio(const std::filesystem::path& file, const std::string& localePreference) override {
        pipeline_.importAudio(file, store_, localePreference);
    }
    void cancel(const Uuid& sessionID) override { pipeline_.cancel(sessionID); }

private:
    MeetingProcessingPipeline& pipeline_;
    MeetingStore& store_;
};

} // namespace talvora
