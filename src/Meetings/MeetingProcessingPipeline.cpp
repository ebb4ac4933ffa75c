#include "Meetings/MeetingProcessingPipeline.h"

#include "Meetings/MeetingStore.h"
#include "Meetings/MeetingTranscriptMerger.h"
#include "foundation/DateFormat.h"
#include "foundation/SerialQueue.h"
#include "foundation/Text.h"

#include <algorithm>
#include <system_error>

namespace talvora {

namespace fs = std::filesystem;

namespace {

// Blank for a title: nothing but spaces and tabs.
bool blankTitle(std::string_view title) {
    return std::all_of(title.begin(), title.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// A message as a sentence of its own: with its full stop.
std::string asSentence(std::string message) {
    const std::string_view trimmed = text::trimmed(message);
    std::string out(trimmed);
    if (out.empty()) return "The transcription failed.";
    const char last = out.back();
    if (last != '.' && last != '!' && last != '?') out += '.';
    return out;
}

// The medium date without a time; an ISO date should the locale's formatter not open.
std::string mediumDate(Date date, const std::string& localeIdentifier, const std::string& timeZone) {
    const LocalizedDateFormat format(localeIdentifier, timeZone, LocalizedDateFormat::MediumDate{});
    return format.format(date).value_or(meetingTime::internetDateTime(date).substr(0, 10));
}

} // namespace

// What one track gave: its words, or why it could not be transcribed (then it has none).
struct MeetingProcessingPipeline::TrackWords {
    std::vector<TimedWord> words;
    std::optional<Error> failure;
};

MeetingProcessingPipeline::MeetingProcessingPipeline(const TimedTranscription& transcription,
                                                     OnDeviceLanguageModel& model, Scheduler& scheduler,
                                                     SystemLocale& systemLocale, Options options)
    : transcription_(transcription), scheduler_(scheduler), systemLocale_(systemLocale),
      options_(std::move(options)), notesGenerator_(model, scheduler, options_.notesTimeout) {}

MeetingProcessingPipeline::~MeetingProcessingPipeline() { jobStop_.request_stop(); }

// ---- The queue ----

void MeetingProcessingPipeline::process(const Uuid& sessionID, MeetingStore& store,
                                        const std::string& localePreference, std::function<void()> done) {
    MeetingStore* target = &store;
    enqueue(
        [this, sessionID, target, localePreference, done = std::move(done)](std::function<void()> finished) {
            if (cancelled_.erase(sessionID)) {
                if (done) done();
                return finished();
            }
            processingID_ = sessionID;
            runProcess(sessionID, *target, localePreference, [this, sessionID, done, finished] {
                processingID_.reset();
                cancelled_.erase(sessionID);
                if (done) done();
                finished();
            });
        });
}

void MeetingProcessingPipeline::importAudio(const fs::path& fileURL, MeetingStore& store,
                                            const std::string& localePreference,
                                            std::function<void(std::optional<Uuid>)> done) {
    MeetingStore* target = &store;
    enqueue(
        [this, fileURL, target, localePreference, done = std::move(done)](std::function<void()> finished) {
            runImportAudio(fileURL, *target, localePreference, [done, finished](std::optional<Uuid> id) {
                if (done) done(id);
                finished();
            });
        });
}

void MeetingProcessingPipeline::regenerateNotes(const Uuid& sessionID, MeetingStore& store,
                                                std::function<void(Result<void, Error>)> done) {
    MeetingStore* target = &store;
    enqueue([this, sessionID, target, done = std::move(done)](std::function<void()> finished) {
        runRegenerate(sessionID, *target, [done, finished](Result<void, Error> outcome) {
            if (done) done(std::move(outcome));
            finished();
        });
    });
}

void MeetingProcessingPipeline::cancel(const Uuid& sessionID) {
    cancelled_.insert(sessionID);
    if (processingID_ == sessionID) jobStop_.request_stop();
}

void MeetingProcessingPipeline::enqueue(Job job) {
    queue_.push_back(std::move(job));
    // Started from the run loop, never inside the caller's own call.
    if (!running_ && queue_.size() == 1) scheduler_.post(lifetime_.guard([this] { runNext(); }));
}

void MeetingProcessingPipeline::runNext() {
    if (running_ || queue_.empty()) return;
    running_ = true;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Each job gets its own stop: a cancelled job's stop must not reach the next.
    jobStop_ = std::stop_source();
    auto finished = std::make_shared<bool>(false);
    job(lifetime_.guard([this, finished] {
        if (*finished) return;
        *finished = true;
        running_ = false;
        // The next job starts from the run loop, so a chain of jobs that end at once cannot nest.
        if (!queue_.empty()) scheduler_.post(lifetime_.guard([this] { runNext(); }));
    }));
}

// ---- Processing a recorded meeting ----

void MeetingProcessingPipeline::runProcess(const Uuid& sessionID, MeetingStore& store,
                                           const std::string& localePreference,
                                           std::function<void()> finished) {
    std::optional<MeetingSession> session = store.session(sessionID);
    if (!session) return finished();
    session->status = MeetingStatus::processing;
    session->errorMessage.reset();
    store.upsert(*session);
    store.sessionDirectory(sessionID);

    const std::optional<std::string> systemName = session->systemAudioFileName;
    MeetingStore* target = &store;
    // Microphone first, then the system audio: never both at once.
    transcribeChannel(
        sessionID, store, session->micAudioFileName, localePreference,
        [this, sessionID, target, systemName, localePreference, finished](TrackWords mic) {
            transcribeChannel(
                sessionID, *target, systemName, localePreference,
                [this, sessionID, target, finished, mic = std::move(mic)](TrackWords system) {
                    auto lines = MeetingTranscriptMerger::merge(mic.words, system.words, kPauseGap);
                    // A track that could not be transcribed is not silence: say which, and that its
                    // audio is kept so the meeting can be processed again.
                    std::optional<std::string> problem;
                    if (mic.failure || system.failure) {
                        const bool micFailed = mic.failure.has_value();
                        const Error& error = micFailed ? *mic.failure : *system.failure;
                        if (lines.empty())
                            problem =
                                "This recording could not be transcribed: " + asSentence(error.message) +
                                " The audio is still saved.";
                        else
                            problem = std::string("The ") + (micFailed ? "microphone" : "system audio") +
                                      " track could not be transcribed: " + asSentence(error.message) +
                                      " Its audio is still saved.";
                    }
                    finalize(sessionID, std::move(lines), std::move(problem), *target, finished);
                });
        });
}

void MeetingProcessingPipeline::transcribeChannel(const Uuid& sessionID, MeetingStore& store,
                                                  const std::optional<std::string>& fileName,
                                                  const std::string& localePreference,
                                                  std::function<void(TrackWords)> done) {
    // Only the names this application gives its files, inside the meeting's own folder.
    const std::optional<fs::path> file = store.audioFile(sessionID, fileName);
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error)) return done(TrackWords{});
    transcription_.transcribe(*file, localePreference,
                              lifetime_.guard([done](Result<std::vector<TimedWord>, Error> words) {
                                  if (words) return done(TrackWords{std::move(words.value()), std::nullopt});
                                  done(TrackWords{{}, words.error()});
                              }),
                              jobStop_.get_token());
}

void MeetingProcessingPipeline::finalize(const Uuid& sessionID, std::vector<MeetingSegment> segments,
                                         std::optional<std::string> transcriptionProblem, MeetingStore& store,
                                         std::function<void()> finished) {
    if (cancelled_.contains(sessionID)) return finished();
    // Read again: what changed while the tracks were transcribed (a rename, speaker names) stays.
    std::optional<MeetingSession> session = store.session(sessionID);
    if (!session) return finished();
    session->segments = segments;
    if (blankTitle(session->title)) session->title = fallbackTitle(session->createdAt);
    if (session->durationSeconds <= 0 && !segments.empty()) {
        double end = segments.front().end;
        for (const MeetingSegment& segment : segments) end = std::max(end, segment.end);
        session->durationSeconds = end;
    }
    if (segments.empty()) {
        session->status = MeetingStatus::failed;
        session->errorMessage = transcriptionProblem ? *transcriptionProblem : std::string(kNoSpeechMessage);
        store.upsert(*session);
        return finished();
    }
    // The transcript shows while the notes are written.
    session->status = MeetingStatus::processing;
    store.upsert(*session);

    MeetingStore* target = &store;
    notesGenerator_.generate(
        std::move(segments), lifetime_.guard([this, sessionID, target, transcriptionProblem,
                                              finished](MeetingNotesGenerator::Outcome notes) {
            if (cancelled_.contains(sessionID)) return finished();
            std::optional<MeetingSession> current = target->session(sessionID);
            if (!current) return finished();
            // Ready either way: the transcript exists, at most the notes are missing.
            current->status = MeetingStatus::ready;
            if (notes) {
                current->notes = notes.value();
                applyRetitle(*current, notes.value());
                current->errorMessage = transcriptionProblem;
            } else {
                current->notes.reset();
                current->errorMessage = transcriptionProblem
                                            ? *transcriptionProblem + "\n" + notes.error().message
                                            : notes.error().message;
            }
            target->upsert(*current);
            finished();
        }));
}

// ---- Importing an audio file ----

void MeetingProcessingPipeline::runImportAudio(const fs::path& fileURL, MeetingStore& store,
                                               const std::string& localePreference,
                                               std::function<void(std::optional<Uuid>)> finished) {
    const Uuid id = Uuid::random();
    const fs::path folder = store.sessionDirectory(id);
    // The stored name keeps the source's extension; one that could not be a plain file name ending is
    // refused rather than turned into a path.
    const std::optional<std::string> storedName = meetingAudio::importedFileName(fileURL);
    if (!storedName) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return finished(std::nullopt);
    }
    const fs::path destination = folder / *storedName;
    auto copy = [fileURL, destination] {
        std::error_code error;
        if (fs::exists(fs::symlink_status(destination, error))) {
            fs::remove(destination, error);
            if (error) return false;
        }
        return fs::copy_file(fileURL, destination, error) && !error;
    };
    MeetingStore* target = &store;
    auto copied =
        lifetime_.guard([this, id, name = *storedName, fileURL, target, localePreference, finished](bool ok) {
            importCopied(id, name, fileURL, ok, *target, localePreference, finished);
        });
    if (options_.fileQueue)
        options_.fileQueue->runThenPost(scheduler_, std::move(copy), std::move(copied));
    else
        copied(copy());
}

void MeetingProcessingPipeline::importCopied(const Uuid& id, const std::string& storedName,
                                             const fs::path& fileURL, bool copied, MeetingStore& store,
                                             const std::string& localePreference,
                                             std::function<void(std::optional<Uuid>)> finished) {
    if (!copied) {
        std::error_code ignored;
        fs::remove_all(store.meetingsDirectory() / id.string(), ignored);
        return finished(std::nullopt);
    }
    MeetingSession session;
    session.id = id;
    session.createdAt = scheduler_.wallNow();
    session.durationSeconds = 0;
    session.status = MeetingStatus::processing;
    session.title = fileURL.stem().string();
    session.systemAudioFileName = storedName;
    session.speakerNames[storedString(MeetingSpeaker::others)] = kImportedSpeakerName;
    store.upsert(session);

    MeetingStore* target = &store;
    transcribeChannel(
        id, store, storedName, localePreference, [this, id, target, finished](TrackWords words) {
            auto lines = MeetingTranscriptMerger::merge({}, words.words, kPauseGap);
            std::optional<std::string> problem;
            if (words.failure)
                problem = "This recording could not be transcribed: " + asSentence(words.failure->message) +
                          " The audio is still saved.";
            finalize(id, std::move(lines), std::move(problem), *target, [id, finished] { finished(id); });
        });
}

// ---- Notes again ----

void MeetingProcessingPipeline::runRegenerate(const Uuid& sessionID, MeetingStore& store,
                                              std::function<void(Result<void, Error>)> finished) {
    std::optional<MeetingSession> session = store.session(sessionID);
    if (!session || session->segments.empty()) return finished(fail(MeetingNotesError::emptyTranscript()));
    MeetingStore* target = &store;
    notesGenerator_.generate(session->segments, lifetime_.guard([this, sessionID, target, finished](
                                                                    MeetingNotesGenerator::Outcome notes) {
        if (!notes) return finished(fail(notes.error()));
        std::optional<MeetingSession> current = target->session(sessionID);
        if (!current) return finished({});
        current->notes = notes.value();
        // The user's edited notes give way to the new ones.
        current->editedNotesMarkdown.reset();
        applyRetitle(*current, notes.value());
        current->status = MeetingStatus::ready;
        current->errorMessage.reset();
        target->upsert(*current);
        finished({});
    }));
}

// ---- Titles ----

void MeetingProcessingPipeline::applyRetitle(MeetingSession& session, const MeetingNotes& notes) const {
    // A title the user gave stays; only an empty one or the date title gives way to the notes' title.
    if (!session.title.empty() && session.title != fallbackTitle(session.createdAt)) return;
    const std::string_view title = text::trimmed(notes.title);
    if (!title.empty()) session.title = std::string(title);
}

std::string MeetingProcessingPipeline::fallbackTitle(Date date, const std::string& localeIdentifier,
                                                     const std::string& timeZone) {
    return kFallbackTitlePrefix + mediumDate(date, localeIdentifier, timeZone);
}

std::string MeetingProcessingPipeline::fallbackTitle(Date date) const {
    return fallbackTitle(date, systemLocale_.currentIdentifier(), options_.timeZone);
}

} // namespace talvora
