#include "Meetings/TimedTranscription.h"

#include "Murmant/Core/Audio/AudioFile.h"
#include "Transcription/SpeechAnalyzerService.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "Transcription/WhisperEngine.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"

#include <cmath>
#include <mutex>

namespace talvora {
namespace {

using Words = Result<std::vector<TimedWord>, Error>;

// Reads one analyser's result sequence into timed words. Results arrive on the analyser's thread; the
// value is settled once, by the end of the sequence or by cancel().
class TimedWordCollector : public std::enable_shared_from_this<TimedWordCollector> {
public:
    void attach(SpeechAnalyzer& analyzer) {
        std::weak_ptr<TimedWordCollector> weak = weak_from_this();
        analyzer.setResultHandlers(
            [weak](const SpeechTranscriptionResult& result) {
                if (auto self = weak.lock()) self->handle(result);
            },
            [weak](Result<void, Error> end) {
                if (auto self = weak.lock()) self->finish(std::move(end));
            });
    }
    void cancel() { complete(fail(Error::cancelled())); }
    // Runs `completion` once with the value, at once when it is already settled.
    void whenDone(std::function<void(Words)> completion) {
        std::unique_lock lock(mutex_);
        if (!value_) {
            waiters_.push_back(std::move(completion));
            return;
        }
        Words value = *value_;
        lock.unlock();
        completion(std::move(value));
    }

private:
    void handle(const SpeechTranscriptionResult& result) {
        std::lock_guard lock(mutex_);
        if (value_) return;
        TimedTranscription::appendRuns(result, words_);
    }
    void finish(Result<void, Error> end) {
        std::vector<TimedWord> words;
        {
            std::lock_guard lock(mutex_);
            words = words_;
        }
        if (end.ok())
            complete(std::move(words));
        else
            complete(fail(end.error()));
    }
    void complete(Words value) {
        std::vector<std::function<void(Words)>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_ = value;
            waiters.swap(waiters_);
            words_.clear();
        }
        for (auto& waiter : waiters) waiter(value);
    }

    std::mutex mutex_;
    std::vector<TimedWord> words_;
    std::optional<Words> value_;
    std::vector<std::function<void(Words)>> waiters_;
};

// One track through the speech analyser, step by step. Every step runs on the scheduler's thread, so the
// state needs no lock; the stop callback only posts there.
class AnalyserTrack : public std::enable_shared_from_this<AnalyserTrack> {
public:
    AnalyserTrack(const SpeechAnalyzerEnvironment& environment, std::filesystem::path file,
                  TimedWordsCompletion completion)
        : environment_(environment), file_(std::move(file)), completion_(std::move(completion)) {}

    void run(const std::string& localePreference, std::stop_token stop) {
        auto self = shared_from_this();
        Scheduler* scheduler = &environment_.scheduler;
        std::weak_ptr<AnalyserTrack> weak = self;
        stopCallback_.emplace(stop, [weak, scheduler] {
            scheduler->post([weak] {
                if (auto track = weak.lock()) track->stopRequested();
            });
        });
        if (!environment_.speech.isTranscriberAvailable()) {
            environment_.scheduler.post(
                [self] { self->finish(fail(SpeechAnalyzerServiceError::transcriberUnavailable())); });
            return;
        }
        SpeechLocaleResolver::resolve(environment_, localePreference,
                                      [self](Result<SpeechLocale, Error> locale) {
                                          if (self->settled()) return;
                                          if (!locale) return self->finish(fail(locale.error()));
                                          self->locale_ = locale.value();
                                          self->installAssets();
                                      });
    }

private:
    bool settled() const { return done_ || cancelling_; }

    void installAssets() {
        auto self = shared_from_this();
        // Final results only: no volatile guesses reach the words.
        transcriber_ = SpeechTranscriberOptions{locale_.identifier(), false};
        SpeechAnalyzerService::ensureAssets(environment_, transcriber_, locale_,
                                            [self](Result<void, Error> assets) {
                                                if (self->settled()) return;
                                                if (!assets) return self->finish(fail(assets.error()));
                                                self->startAnalyzer();
                                            });
    }

    void startAnalyzer() {
        auto made = environment_.speech.makeAnalyzer(transcriber_);
        if (!made) return finish(fail(made.error()));
        analyzer_ = made.value();
        // The collector reads results from the start, while the file is being analysed.
        collector_ = std::make_shared<TimedWordCollector>();
        collector_->attach(*analyzer_);

        auto self = shared_from_this();
        OnDeviceSpeech* speech = &environment_.speech;
        std::filesystem::path file = file_;
        using Opened = Result<std::shared_ptr<SpeechAudioFile>, Error>;
        SpeechAnalyzerService::bounded<Opened>(
            environment_.scheduler, SpeechAnalyzerService::kQueryTimeout,
            [speech, file](std::function<void(Opened)> reply) {
                speech->openAudioFile(file, std::move(reply));
            },
            [self](std::optional<Opened> opened) {
                if (self->settled()) return;
                if (!opened) return self->failAfterCancelling(SpeechAnalyzerServiceError::setupTimedOut());
                if (!*opened) return self->failAfterCancelling(opened->error());
                if (!opened->value())
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::noAudioSamples());
                self->analyze(opened->value());
            });
    }

    void analyze(std::shared_ptr<SpeechAudioFile> audio) {
        limit_ = SpeechAnalyzerService::fileTimeLimit(audio->lengthFrames(), audio->sampleRate());
        auto self = shared_from_this();
        auto analyzer = analyzer_;
        using Analysed = Result<std::optional<double>, Error>;
        // Reading the file and finishing the analysis are bounded like the results: an analyser that
        // stops answering must not hold this track, nor the tracks queued behind it, for ever.
        SpeechAnalyzerService::bounded<Analysed>(
            environment_.scheduler, limit_,
            [analyzer, audio](std::function<void(Analysed)> reply) {
                analyzer->analyzeSequence(audio, std::move(reply));
            },
            [self](std::optional<Analysed> analysed) {
                if (self->settled()) return;
                if (!analysed)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::resultStreamTimedOut());
                if (!*analysed) return self->failAfterCancelling(analysed->error());
                self->finalize(analysed->value());
            });
    }

    void finalize(std::optional<double> lastSampleTime) {
        auto self = shared_from_this();
        auto analyzer = analyzer_;
        using Finalized = Result<void, Error>;
        SpeechAnalyzerService::bounded<Finalized>(
            environment_.scheduler, limit_,
            [analyzer, lastSampleTime](std::function<void(Finalized)> reply) {
                if (lastSampleTime)
                    analyzer->finalizeAndFinish(*lastSampleTime, std::move(reply));
                else
                    analyzer->finalizeAndFinishThroughEndOfInput(std::move(reply));
            },
            [self](std::optional<Finalized> finalized) {
                if (self->settled()) return;
                if (!finalized)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::resultStreamTimedOut());
                if (!*finalized) return self->failAfterCancelling(finalized->error());
                self->awaitResults();
            });
    }

    void awaitResults() {
        auto self = shared_from_this();
        auto collector = collector_;
        race_ = raceWithTimeout<Words>(
            environment_.scheduler, limit_,
            [collector](std::stop_token, std::function<void(Words)> reply) {
                collector->whenDone(std::move(reply));
            },
            [self](std::optional<Words> words) {
                if (self->settled()) return;
                if (!words)
                    return self->failAfterCancelling(SpeechAnalyzerServiceError::resultStreamTimedOut());
                if (!*words) return self->failAfterCancelling(words->error());
                self->finish(std::move(*words));
            });
    }

    void stopRequested() {
        if (settled()) return;
        race_.cancel();
        if (analyzer_)
            failAfterCancelling(Error::cancelled());
        else
            finish(fail(Error::cancelled()));
    }

    // Every failure once the analyser exists stops the collector and the analyser before it is reported.
    void failAfterCancelling(Error error) {
        if (settled()) return;
        cancelling_ = true;
        if (collector_) collector_->cancel();
        auto self = shared_from_this();
        SpeechAnalyzerService::cancelAnalyzer(environment_.scheduler, analyzer_,
                                              [self, error] { self->finish(fail(error)); });
    }

    void finish(Words words) {
        if (done_) return;
        done_ = true;
        auto completion = std::move(completion_);
        completion(std::move(words));
        stopCallback_.reset();
        // A step that lost its race may never be answered, and the analyser keeps that completion (which
        // holds this track): let go of the analyser so neither keeps the other alive.
        analyzer_.reset();
        collector_.reset();
    }

    SpeechAnalyzerEnvironment environment_;
    std::filesystem::path file_;
    TimedWordsCompletion completion_;
    SpeechLocale locale_;
    SpeechTranscriberOptions transcriber_;
    std::shared_ptr<SpeechAnalyzer> analyzer_;
    std::shared_ptr<TimedWordCollector> collector_;
    RaceHandle race_;
    double limit_ = SpeechAnalyzerService::kFileExtraSeconds;
    bool done_ = false;
    bool cancelling_ = false;
    std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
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
    auto track = std::make_shared<AnalyserTrack>(environment, fileURL, std::move(completion));
    track->run(localePreference, std::move(stop));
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
