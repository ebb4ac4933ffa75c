#include "Meetings/MeetingNotesGenerator.h"

#include "Meetings/MeetingChunker.h"
#include "foundation/JsonReader.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace talvora {

namespace {

const char* const kSinglePassInstructions =
    "You are a meeting note-taker. Given a timestamped transcript, produce structured notes. In the "
    "transcript, \"You\" is the person recording and \"Others\" are the remote participants. Use only what "
    "was actually said: never invent decisions, names, numbers, or tasks. Keep every list item to one short "
    "line. Leave a list empty when the meeting contains nothing for it.";

const char* const kSectionInstructions =
    "You are a meeting note-taker summarizing one part of a longer meeting. In the transcript, \"You\" is "
    "the person recording and \"Others\" are the remote participants. In a few terse lines, capture the "
    "topics discussed, any decisions made, and any action items. Use only what was said; do not invent "
    "anything.";

const char* const kConsolidationInstructions =
    "You are a meeting note-taker consolidating ordered section summaries of a single meeting into final "
    "structured notes. Merge overlapping points, keep only what the summaries support, and never invent "
    "content. Some sections may read \"[section unavailable]\" \u2014 simply ignore those. Keep every list "
    "item to one short line; leave a list empty when there is nothing for it.";

// Deterministic answers of the model's own length, for every request.
const LanguageModelGenerationOptions kOptions{std::nullopt, 0.0, std::nullopt};

std::string singlePassPrompt(const std::string& transcript) {
    return "TRANSCRIPT (each line is \"[mm:ss] Speaker: text\"):\n<transcript>\n" + transcript +
           "\n</transcript>";
}

std::string sectionPrompt(const std::string& body, size_t index, size_t total) {
    return "This is part " + std::to_string(index + 1) + " of " + std::to_string(total) +
           " of a meeting transcript.\n<transcript>\n" + body + "\n</transcript>";
}

std::string consolidationPrompt(const std::vector<std::string>& summaries) {
    std::string joined;
    for (size_t i = 0; i < summaries.size(); ++i) {
        if (i > 0) joined += "\n\n";
        joined += "Section " + std::to_string(i + 1) + ":\n" + summaries[i];
    }
    return "SECTION SUMMARIES (in meeting order):\n<summaries>\n" + joined + "\n</summaries>";
}

Error decodingFailure() {
    return LanguageModelGenerationError::make(LanguageModelGenerationError::DecodingFailure);
}

std::optional<std::vector<std::string>> stringList(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> items;
    for (const Json& item : *it) {
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

std::vector<std::string> trimmedItems(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const std::string& item : items) {
        std::string_view kept = text::trimmed(item);
        if (!kept.empty()) out.emplace_back(kept);
    }
    return out;
}

} // namespace

// Errors

namespace {
constexpr const char* kNotesPurpose = "meeting notes";
} // namespace

Error MeetingNotesError::unavailable(LanguageModelUnavailableReason reason) {
    return {kDomain, Unavailable, languageModelMissingSentence(kNotesPurpose, reason)};
}

bool MeetingNotesError::isUnavailableMessage(const std::string& message) {
    if (languageModelMissingReason(kNotesPurpose, message)) return true;
    // Records written before the sentences said what to do.
    return message.starts_with("On-device meeting notes are unavailable: ");
}

Error MeetingNotesError::timedOut(double seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "Meeting notes generation timed out after %.0f seconds.", seconds);
    return {kDomain, TimedOut, text};
}

Error MeetingNotesError::emptyTranscript() {
    return {kDomain, EmptyTranscript, "There was no transcript to summarize."};
}

Error MeetingNotesError::emptyOutput() { return {kDomain, EmptyOutput, "The notes model returned nothing."}; }

Error MeetingNotesError::allSectionsFailed() {
    return {kDomain, AllSectionsFailed,
            "Meeting notes could not be generated from any part of the transcript."};
}

// The generated structure

const LanguageModelGenerationSchema& GeneratedMeetingNotes::schema() {
    static const LanguageModelGenerationSchema schema = [] {
        auto text = [](const char* description) {
            return OrderedJson{{"type", "string"}, {"description", description}};
        };
        auto list = [](const char* description) {
            return OrderedJson{
                {"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
        };
        OrderedJson properties = OrderedJson::object();
        properties["title"] = text("A concise 3 to 7 word title naming what the meeting was about");
        properties["summary"] = text("A neutral 2 to 4 sentence summary of what was discussed");
        properties["keyPoints"] = list("The most important points raised, each a short standalone phrase");
        properties["decisions"] =
            list("Concrete decisions the participants agreed on, or an empty list if none");
        properties["actionItems"] =
            list("Action items or follow-up tasks, each starting with a verb, or an empty list if none");
        OrderedJson document = OrderedJson::object();
        document["type"] = "object";
        document["properties"] = std::move(properties);
        document["required"] = {"title", "summary", "keyPoints", "decisions", "actionItems"};
        document["additionalProperties"] = false;
        return LanguageModelGenerationSchema{"GeneratedMeetingNotes", "", document.dump()};
    }();
    return schema;
}

Result<GeneratedMeetingNotes, Error> GeneratedMeetingNotes::fromJsonText(const std::string& answer) {
    // The structure is flat: anything nested deeper is not an answer of this kind. A page of notes takes
    // some kilobytes once read; an answer of countless tiny values would take 20 to 40 times its length.
    std::optional<Json> document = json::parse(answer, {.maxDepth = 4, .maxMemory = 16u << 20});
    if (!document || !document->is_object()) return fail(decodingFailure());
    GeneratedMeetingNotes notes;
    auto title = document->find("title");
    auto summary = document->find("summary");
    if (title == document->end() || !title->is_string() || summary == document->end() ||
        !summary->is_string())
        return fail(decodingFailure());
    notes.title = title->get<std::string>();
    notes.summary = summary->get<std::string>();
    auto keyPoints = stringList(*document, "keyPoints");
    auto decisions = stringList(*document, "decisions");
    auto actionItems = stringList(*document, "actionItems");
    if (!keyPoints || !decisions || !actionItems) return fail(decodingFailure());
    notes.keyPoints = std::move(*keyPoints);
    notes.decisions = std::move(*decisions);
    notes.actionItems = std::move(*actionItems);
    return notes;
}

MeetingNotes GeneratedMeetingNotes::asMeetingNotes() const {
    return MeetingNotes{std::string(text::trimmed(title)), std::string(text::trimmed(summary)),
                        trimmedItems(keyPoints), trimmedItems(decisions), trimmedItems(actionItems)};
}

// One generation. Its steps run on the scheduler's thread, one model request at a time; cancel() may come
// from any thread. Each request is numbered, and the first outcome of the current request (answer, time-out
// or cancellation) is the only one its step sees.
class MeetingNotesGenerator::Job final : public MeetingNotesCall::Control,
                                         public std::enable_shared_from_this<Job> {
public:
    using Answer = Result<std::string, Error>;
    using Step = std::function<void(Answer)>;

    Job(OnDeviceLanguageModel& model, Scheduler& scheduler, double timeout, Completion completion)
        : model_(model), scheduler_(scheduler), timeout_(timeout), completion_(std::move(completion)) {}

    void start(std::vector<MeetingSegment> segments) {
        if (isAbandoned()) return;
        const LanguageModelAvailability availability = model_.availability();
        if (!availability.isAvailable)
            return finish(fail(MeetingNotesError::unavailable(availability.reason)));
        chunks_ = MeetingChunker::chunks(segments, kMaxChunkCharacters);
        if (chunks_.empty()) return finish(fail(MeetingNotesError::emptyTranscript()));
        if (chunks_.size() == 1)
            return structuredNotes(kSinglePassInstructions, singlePassPrompt(chunks_[0]));
        summarizeSection(0);
    }

    void cancel() override {
        RaceHandle race;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || finished_) return;
            cancelled_ = true;
            race = race_;
        }
        race.cancel();
        auto self = shared_from_this();
        scheduler_.post([self] { self->settle(self->currentRequest_, fail(Error::cancelled())); });
    }

    bool isFinished() const override {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // The generator is going away: stop the request, report nothing.
    void abandon() {
        RaceHandle race;
        {
            std::lock_guard lock(mutex_);
            abandoned_ = cancelled_ = true;
            race = race_;
        }
        race.cancel();
    }

private:
    bool isAbandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    void summarizeSection(size_t index) {
        request(kSectionInstructions, sectionPrompt(chunks_[index], index, chunks_.size()), std::nullopt,
                [this, index](Answer answer) {
                    std::string_view summary = answer ? text::trimmed(*answer) : std::string_view();
                    // A failed part (time-out, model error, cancellation or nothing said) leaves a
                    // placeholder and the next part goes on.
                    if (!summary.empty()) {
                        summaries_.emplace_back(summary);
                        ++successes_;
                    } else {
                        summaries_.emplace_back(kSectionPlaceholder);
                    }
                    if (index + 1 < chunks_.size()) return summarizeSection(index + 1);
                    if (successes_ == 0) return finish(fail(MeetingNotesError::allSectionsFailed()));
                    structuredNotes(kConsolidationInstructions, consolidationPrompt(summaries_));
                });
    }

    void structuredNotes(const char* instructions, std::string prompt) {
        request(instructions, std::move(prompt), GeneratedMeetingNotes::schema(), [this](Answer answer) {
            if (!answer) return finish(fail(answer.error()));
            Result<GeneratedMeetingNotes, Error> generated = GeneratedMeetingNotes::fromJsonText(*answer);
            if (!generated) return finish(fail(generated.error()));
            finish(generated->asMeetingNotes());
        });
    }

    // One model request in a fresh session, raced against the time-out. `step` runs once, on the
    // scheduler's thread; it may start the next request.
    void request(const char* instructions, std::string prompt,
                 std::optional<LanguageModelGenerationSchema> schema, Step step) {
        const std::uint64_t number = ++currentRequest_;
        step_ = std::move(step);
        stepTaken_ = false;
        auto self = shared_from_this();
        {
            std::lock_guard lock(mutex_);
            // The generator (and perhaps the model) is gone: nothing more is asked or reported.
            if (abandoned_) return;
            if (cancelled_) {
                // Every request after a cancellation ends at once the same way, without asking the model.
                scheduler_.post([self, number] { self->settle(number, fail(Error::cancelled())); });
                return;
            }
        }
        std::shared_ptr<LanguageModelSession> session = model_.makeSession(instructions);
        auto shared = std::make_shared<const std::string>(std::move(prompt));
        const double seconds = timeout_;
        RaceHandle race = raceWithTimeout<Answer>(
            scheduler_, seconds,
            [session, shared, schema](std::stop_token stop, std::function<void(Answer)> done) {
                // The session is kept alive until it answers.
                auto reply = [session, done = std::move(done)](Answer answer) { done(std::move(answer)); };
                if (schema)
                    session->respondGenerating(*shared, *schema, kOptions, std::move(stop), std::move(reply));
                else
                    session->respond(*shared, kOptions, std::move(stop), std::move(reply));
            },
            [self, number, seconds](std::optional<Answer> answer) {
                self->settle(number, answer ? std::move(*answer)
                                            : Answer(fail(MeetingNotesError::timedOut(seconds))));
            });
        bool stopNow = false;
        {
            std::lock_guard lock(mutex_);
            race_ = race;
            stopNow = cancelled_;
        }
        // A cancellation that came in while the request was being made: its posted outcome settles it.
        if (stopNow) race.cancel();
    }

    void settle(std::uint64_t number, Answer answer) {
        if (number != currentRequest_ || stepTaken_) return;
        stepTaken_ = true;
        Step step = std::move(step_);
        step_ = nullptr;
        if (step) step(std::move(answer));
    }

    void finish(Outcome outcome) {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            finished_ = true;
            race_ = RaceHandle();
            if (!abandoned_) completion = std::move(completion_);
            completion_ = nullptr;
        }
        if (completion) completion(std::move(outcome));
    }

    OnDeviceLanguageModel& model_;
    Scheduler& scheduler_;
    const double timeout_;

    // Scheduler thread only.
    std::vector<std::string> chunks_;
    std::vector<std::string> summaries_;
    size_t successes_ = 0;
    std::uint64_t currentRequest_ = 0;
    Step step_;
    bool stepTaken_ = false;

    mutable std::mutex mutex_;
    Completion completion_;
    RaceHandle race_;
    bool cancelled_ = false;
    bool abandoned_ = false;
    bool finished_ = false;
};

MeetingNotesGenerator::MeetingNotesGenerator(OnDeviceLanguageModel& model, Scheduler& scheduler,
                                             double perChunkTimeout)
    : model_(model), scheduler_(scheduler), perChunkTimeout_(perChunkTimeout) {}

MeetingNotesGenerator::~MeetingNotesGenerator() {
    std::vector<std::weak_ptr<Job>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        jobs.swap(jobs_);
    }
    for (auto& weak : jobs)
        if (auto job = weak.lock()) job->abandon();
}

MeetingNotesCall MeetingNotesGenerator::generate(std::vector<MeetingSegment> segments,
                                                 Completion completion) {
    auto job = std::make_shared<Job>(model_, scheduler_, perChunkTimeout_, std::move(completion));
    {
        std::lock_guard lock(jobsMutex_);
        std::erase_if(jobs_, [](const std::weak_ptr<Job>& weak) { return weak.expired(); });
        jobs_.push_back(job);
    }
    // Started from the run loop, so the completion never runs inside this call.
    auto shared = std::make_shared<std::vector<MeetingSegment>>(std::move(segments));
    scheduler_.post([job, shared] {
        if (job->isFinished()) return;
        job->start(std::move(*shared));
    });
    return MeetingNotesCall(job);
}

} // namespace talvora
