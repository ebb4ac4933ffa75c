#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/SpeechLocale.h"
#include "Transcription/SpeechResultReader.h"
#include "Transcription/TranscriptionEngine.h"
#include "foundation/Log.h"
#include "foundation/Timeout.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// File transcription, model assets and time limits of the on-device speech analyser. Every wait on the
// analyser is bounded; completions run on the environment's scheduler.
class SpeechAnalyzerService {
public:
    // A streaming session's final results must arrive this long after its input was finalised; an
    // analyser that reports how far it got has this long for each stretch of progress.
    static constexpr double kStreamResultsTimeout = 60.0;
    // A file's results must arrive within its duration plus this.
    static constexpr double kFileExtraSeconds = 30.0;
    // Answers about locales, opening a file.
    static constexpr double kQueryTimeout = 10.0;
    // Downloading and installing a locale's model assets.
    static constexpr double kAssetInstallationTimeout = 300.0;
    // Starting an analyser (it may load its model first).
    static constexpr double kAnalyzerStartTimeout = 30.0;
    // Waiting for a cancelled analyser before reporting a failure anyway.
    static constexpr double kCancellationTimeout = 5.0;

    // The transcript of an audio file (trimmed, possibly empty). A stop request ends it with the
    // cancellation error.
    static void transcribe(const SpeechAnalyzerEnvironment& environment, const std::filesystem::path& fileURL,
                           const std::string& localePreference,
                           const std::vector<std::string>& vocabularyTerms, std::stop_token stop,
                           TextCompletion completion);

    // Installs the transcriber's model assets for the locale when missing and makes the locale the
    // reserved one. A failed reservation is only logged.
    static void ensureAssets(const SpeechAnalyzerEnvironment& environment,
                             const SpeechTranscriberOptions& transcriber, const SpeechLocale& locale,
                             VoidCompletion completion);

    // Races a result reader against a time-out: the reader's text or error, or resultStreamTimedOut, in
    // which case the reader is cancelled. `completion` runs once on the scheduler's thread.
    static RaceHandle awaiting(Scheduler& scheduler, std::shared_ptr<SpeechResultReader> reader,
                               double timeout, TextCompletion completion);

    // The time limit of a file's results: its duration plus 30 s (a sample rate below 1 counts as 1).
    static double fileTimeLimit(std::int64_t lengthFrames, double sampleRate);

    // Runs one platform call raced against `seconds`; `done` receives its answer, or nothing when the
    // time ran out first, on the scheduler's thread. A late answer is dropped.
    template <class T>
    static void bounded(Scheduler& scheduler, double seconds,
                        std::function<void(std::function<void(T)>)> call,
                        std::function<void(std::optional<T>)> done) {
        raceWithTimeout<T>(
            scheduler, seconds,
            [call = std::move(call)](std::stop_token, std::function<void(T)> reply) {
                call(std::move(reply));
            },
            std::move(done));
    }

    // Cancels an analyser and waits for it at most kCancellationTimeout; `done` runs on the scheduler.
    static void cancelAnalyzer(Scheduler& scheduler, const std::shared_ptr<SpeechAnalyzer>& analyzer,
                               std::function<void()> done);

    // The log of all speech-analyser code (category "SpeechAnalyzer").
    static const Logger& log();
};

} // namespace talvora
