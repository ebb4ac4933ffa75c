#pragma once

#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/OnDeviceSpeech.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// What reads the results of the analyser a file job runs, from before the file is opened until the
// result sequence ends. The results themselves stay with the implementation, in whatever form its
// caller needs.
class SpeechFileResults {
public:
    virtual ~SpeechFileResults() = default;
    // Takes the analyser's results from now on.
    virtual void attach(SpeechAnalyzer& analyzer) = 0;
    // Stops reading: the sequence counts as ended with the cancellation error unless it already ended.
    virtual void cancel() = 0;
    // Runs `ended` once the sequence has ended (at once when it already has), on any thread: with
    // nothing when it ended normally, else with its error.
    virtual void whenEnded(std::function<void(Result<void, Error>)> ended) = 0;
};

// One whole audio file through the speech analyser: the locale resolved from the user's preference as
// dictation resolves it, its model assets installed and reserved, an analyser made for final results
// only, the file opened, analysed and finished, and the end of the results awaited.
//
// Every wait is bounded: the locale queries, the assets and opening the file by the analyser's own
// limits; analysing, finishing and the end of the results each by the file's duration plus 30 s. The
// loser of each race is cancelled and a late answer dropped. Any failure once the analyser exists stops
// the results and the analyser before it is reported. A stop request ends the job with the cancellation
// error.
class SpeechAnalyzerFileJob {
public:
    struct Options {
        // Terms handed to the analyser as context; none when empty (a failure is only logged).
        std::vector<std::string> vocabulary;
        // When the analysis names no last sample time (a file without audio): finish through the end of
        // the input and keep whatever results there are, instead of failing with noAudioSamples.
        bool finishThroughEndOfInput = false;
    };

    // `completion` runs exactly once on the environment's scheduler: with nothing once `results` ended
    // normally (they are then complete), or with the error. Holds no state between calls; jobs for
    // different files may run side by side.
    static void run(const SpeechAnalyzerEnvironment& environment, const std::filesystem::path& file,
                    const std::string& localePreference, Options options,
                    std::shared_ptr<SpeechFileResults> results, std::stop_token stop,
                    std::function<void(Result<void, Error>)> completion);
};

} // namespace talvora
