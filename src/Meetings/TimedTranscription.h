#pragma once

#include "Meetings/MeetingSession.h"
#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class TranscriptionEngineRegistry;
class WhisperEngine;

using TimedWordsCompletion = std::function<void(Result<std::vector<TimedWord>, Error>)>;

// Turns one recorded meeting track (a whole audio file) into runs of recognised text with their times in
// seconds from the start of the file. The speech analyser reports final results only; each run of a result
// that carries a time range becomes one TimedWord, in the order the analyser reports them (not sorted, not
// de-duplicated; an empty list is a valid answer). When the user picked the Whisper engine and it is ready,
// its decoded segments are the runs instead.
//
// Every wait is bounded, so a stuck analyser cannot hold the caller (or the meetings queued behind it):
// locale queries, model assets and opening the file by the speech analyser's own limits, and reading the
// file, finishing the analysis and the remaining results each by the file's duration plus 30 s (at least
// 30 s). The loser of each race is cancelled and a late answer dropped. Holds no state between calls;
// calls for different tracks may run side by side.
class TimedTranscription {
public:
    // The Whisper engine to use instead of the speech analyser, or null for the analyser.
    using WhisperChoice = std::function<std::shared_ptr<WhisperEngine>()>;

    explicit TimedTranscription(const SpeechAnalyzerEnvironment& environment, WhisperChoice whisper = {});

    // The timed runs of `fileURL`. `localePreference` is the user's transcription language ("auto",
    // empty, a locale or an alias), resolved as dictation resolves it. `completion` runs exactly once on
    // the environment's scheduler: with the runs, or with the error (SpeechAnalyzerServiceError for an
    // unavailable analyser, an unsupported language or results that did not arrive in time; the
    // platform's error for a file that cannot be read or an analysis that failed). A stop request ends it
    // with the cancellation error.
    void transcribe(const std::filesystem::path& fileURL, const std::string& localePreference,
                    TimedWordsCompletion completion, std::stop_token stop = {}) const;

    // The two ways on their own.
    static void transcribeWithAnalyser(const SpeechAnalyzerEnvironment& environment,
                                       const std::filesystem::path& fileURL,
                                       const std::string& localePreference, TimedWordsCompletion completion,
                                       std::stop_token stop = {});
    static void transcribeWithWhisper(WhisperEngine& whisper, Scheduler& scheduler,
                                      const std::filesystem::path& fileURL,
                                      const std::string& localePreference, TimedWordsCompletion completion,
                                      std::stop_token stop = {});

    // The registry's Whisper engine while Whisper is the selected engine and ready; null otherwise (read
    // at every call). The registry must outlive the choice.
    static WhisperChoice selectedWhisper(const TranscriptionEngineRegistry& registry);

    // One run as a timed word: the text trimmed of white space and line breaks, the start raised to 0 when
    // below it, the end lifted to the (original) start when before it. Nothing for a blank text or a time
    // that is infinite or not a number.
    static std::optional<TimedWord> timedWord(std::string_view text, double start, double end);
    // The timed runs of one final result, appended to `words` (a result that is not final adds nothing).
    static void appendRuns(const SpeechTranscriptionResult& result, std::vector<TimedWord>& words);

private:
    SpeechAnalyzerEnvironment environment_;
    WhisperChoice whisper_;
};

} // namespace talvora
