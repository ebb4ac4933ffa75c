#include "Meetings/TimedTranscription.h"

#include "Murmant/Core/Audio/AudioFile.h"
#include "Transcription/SpeechAnalyzerFileJob.h"
#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "Transcription/WhisperEngine.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"

#include <cmath>
#include <mutex>
#include <optional>

namespace talvora {
namespace {

// Reads one analyser's result sequence into timed words. Results arrive on the analyser's thread; the
// sequence counts as ended once, by its end or by cancel().
class TimedWordCollector : public SpeechFileResults, public std::enable_shared_from_this<TimedWordCollector> {
public:
    void attach(SpeechAnalyzer& analyzer) override {
        std::weak_ptr<TimedWordCollector> weak = weak_from_this();
        analyzer.setResultHandlers(
            [weak](const SpeechTranscriptionResult& result) {
                if (auto self = weak.lock()) self->handle(result);
            },
            [weak](Result<void, Error> end) {
                if (auto self = weak.lock()) self->complete(std::move(end));
            });
    }
    void cancel() override { complete(fail(Error::cancelled())); }
    void whenEnded(std::function<void(Result<void, Error>)> ended) override {
        std::unique_lock lock(mutex_);
        if (!end_) {
            waiters_.push_back(std::move(ended));
            return;
        }
        Result<void, Error> end = *end_;
        lock.unlock();
        ended(std::move(end));
    }
    // The words of a sequence that ended normally.
    std::vector<TimedWord> words() const {
        std::lock_guard lock(mutex_);
        return words_;
    }

private:
    void handle(const SpeechTranscriptionResult& result) {
        std::lock_guard lock(mutex_);
        if (end_) return;
        TimedTranscription::appendRuns(result, words_);
    }
    void complete(Result<void, Error> end) {
        std::vector<std::function<void(Result<void, Error>)>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (end_) return;
            end_ = end;
            waiters.swap(waiters_);
        }
        for (auto& waiter : waiters) waiter(end);
    }

    mutable std::mutex mutex_;
    std::vector<TimedWord> words_;
    std::optional<Result<void, Error>> end_;
    std::vector<std::function<void(Result<void, Error>)>> waiters_;
};

} // namespace

TimedTranscription::TimedTranscription(const SpeechAnalyzerEnvironment& environment, WhisperChoice whisper)
    : environment_(environment), whisper_(std::move(whisper)) {}

void TimedTranscription::transcribe(const std::filesystem::path& fileURL, const std::string& localePreference,
                                    TimedWordsCompletion completion, std::stop_token stop) const {
    if (whisper_) {
        if (auto engine = whisper_())
            return transcribeWithWhisper(*engine, environment_.scheduler, fileURL, localePreference,
                                         std::move(completion), std::move(stop));
    }
    transcribeWithAnalyser(environment_, fileURL, localePreference, std::move(completion), std::move(stop));
}

void TimedTranscription::transcribeWithAnalyser(const SpeechAnalyzerEnvironment& environment,
                                                const std::filesystem::path& fileURL,
                                                const std::string& localePreference,
                                                TimedWordsCompletion completion, std::stop_token stop) {
    // Final results only, read as they arrive; a file without audio still ends its analysis, with no
    // words.
    auto collector = std::make_shared<TimedWordCollector>();
    SpeechAnalyzerFileJob::Options options;
    options.finishThroughEndOfInput = true;
    SpeechAnalyzerFileJob::run(environment, fileURL, localePreference, std::move(options), collector,
                               std::move(stop),
                               [collector, completion = std::move(completion)](Result<void, Error> ended) {
                                   if (!ended) return completion(fail(ended.error()));
                                   completion(collector->words());
                               });
}

void TimedTranscription::transcribeWithWhisper(WhisperEngine& whisper, Scheduler& scheduler,
                                               const std::filesystem::path& fileURL,
                                               const std::string& localePreference,
                                               TimedWordsCompletion completion, std::stop_token stop) {
    // The header alone gives the length the time limit is made of.
    auto opened = murmant::AudioFile::open(fileURL);
    if (!opened) {
        scheduler.post(
            [completion = std::move(completion), error = opened.error()] { completion(fail(error)); });
        return;
    }
    const double limit =
        SpeechAnalyzerService::fileTimeLimit((*opened)->length(), (*opened)->processingFormat().sampleRate);
    opened->reset();

    using Texts = Result<std::vector<TimedText>, Error>;
    using StopCallback = std::stop_callback<std::function<void()>>;
    // Kept by the race's outcome, so the caller's stop is heard until the race is over.
    auto onStop = std::make_shared<std::optional<StopCallback>>();
    WhisperEngine* engine = &whisper;
    auto race = raceWithTimeout<Texts>(
        scheduler, limit,
        [engine, fileURL, localePreference](std::stop_token lost, std::function<void(Texts)> reply) {
            engine->transcribeFileSegments(fileURL, localePreference, std::move(lost), std::move(reply));
        },
        [completion, onStop](std::optional<Texts> texts) {
            if (!texts) return completion(fail(SpeechAnalyzerServiceError::resultStreamTimedOut()));
            if (!*texts) return completion(fail(texts->error()));
            std::vector<TimedWord> words;
            for (const TimedText& piece : texts->value())
                if (auto word = timedWord(piece.text, piece.start, piece.end))
                    words.push_back(std::move(*word));
            completion(std::move(words));
        });
    // A stop ends the race at once (the decode is cancelled with it); answered on the scheduler like every
    // outcome.
    Scheduler* target = &scheduler;
    onStop->emplace(stop, [race, target, completion] {
        target->post([race, completion] {
            if (race.isSettled()) return;
            race.cancel();
            completion(fail(Error::cancelled()));
        });
    });
}

TimedTranscription::WhisperChoice
TimedTranscription::selectedWhisper(const TranscriptionEngineRegistry& registry) {
    const TranscriptionEngineRegistry* source = &registry;
    return [source]() -> std::shared_ptr<WhisperEngine> {
        if (source->selectedID() != TranscriptionEngineID::Whisper) return nullptr;
        auto engine =
            std::dynamic_pointer_cast<WhisperEngine>(source->engine(TranscriptionEngineID::Whisper));
        if (!engine || !engine->isReady()) return nullptr;
        return engine;
    };
}

std::optional<TimedWord> TimedTranscription::timedWord(std::string_view text, double start, double end) {
    const std::string_view trimmed = text::trimmed(text);
    if (trimmed.empty()) return std::nullopt;
    if (!std::isfinite(start) || !std::isfinite(end)) return std::nullopt;
    return TimedWord{std::string(trimmed), start >= 0 ? start : 0.0, end >= start ? end : start};
}

void TimedTranscription::appendRuns(const SpeechTranscriptionResult& result, std::vector<TimedWord>& words) {
    if (!result.isFinal) return;
    for (const SpeechWordSegment& run : result.words)
        if (auto word = timedWord(run.text, run.range.start, run.range.end()))
            words.push_back(std::move(*word));
}

} // namespace talvora
