#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A stretch of the analysed audio, in seconds from the start of the input.
struct SpeechTimeRange {
    double start = 0;
    double duration = 0;

    double end() const { return start + duration; }
    bool operator==(const SpeechTimeRange&) const = default;
};

// One recognised word and where it was heard.
struct SpeechWordSegment {
    std::string text;
    SpeechTimeRange range;

    bool operator==(const SpeechWordSegment&) const = default;
};

// One result of a transcriber. A volatile result is a guess about the audio since the last final result
// and is replaced by the next result; a final result is settled. Final texts are reported so that
// concatenating them gives the transcript (a later one carries its own leading space).
struct SpeechTranscriptionResult {
    std::string text;
    bool isFinal = false;
    SpeechTimeRange range;
    std::vector<SpeechWordSegment> words; // when the analyser knows them

    bool operator==(const SpeechTranscriptionResult&) const = default;
};

// The audio an analyser takes as input: 16-bit signed samples, interleaved.
struct SpeechAudioFormat {
    int sampleRate = 16000;
    int channelCount = 1;

    bool operator==(const SpeechAudioFormat&) const = default;
};

// What a transcriber is made for: its locale (BCP 47 identifier) and whether it reports volatile results.
struct SpeechTranscriberOptions {
    std::string locale;
    bool volatileResults = false;

    bool operator==(const SpeechTranscriberOptions&) const = default;
};

// The platform's own failures (file reading, decoding, missing models).
struct OnDeviceSpeechError {
    static constexpr const char* kDomain = "OnDeviceSpeech";
    enum Code { UnsupportedLocale = 1, ModelLoadFailed = 2, DecodingFailed = 3, UnreadableAudioFile = 4 };

    static Error make(Code code, std::string message) { return Error(kDomain, code, std::move(message)); }
};

// An audio file opened for analysis.
class SpeechAudioFile {
public:
    virtual ~SpeechAudioFile() = default;
    virtual const std::filesystem::path& path() const = 0;
    // Length in sample frames and the sample rate the file is processed at.
    virtual std::int64_t lengthFrames() const = 0;
    virtual double sampleRate() const = 0;
};

// A pending download and installation of the model assets of one transcriber.
class SpeechAssetInstallation {
public:
    virtual ~SpeechAssetInstallation() = default;
    virtual void downloadAndInstall(std::function<void(Result<void, Error>)> completion) = 0;
};

// One speech analyser running one transcriber. Its results form one sequence: results arrive in order on
// the analyser's own thread, and the end handler runs once when the sequence ends (with an error when the
// sequence failed). Completions run on any thread. Never blocks its caller.
class SpeechAnalyzer {
public:
    using ResultHandler = std::function<void(const SpeechTranscriptionResult&)>;
    using EndHandler = std::function<void(Result<void, Error>)>;
    using VoidCompletion = std::function<void(Result<void, Error>)>;

    virtual ~SpeechAnalyzer() = default;

    // Where the results go; set before start() or analyzeSequence().
    virtual void setResultHandlers(ResultHandler onResult, EndHandler onEnd) = 0;
    // Words and phrases to expect (the "general" context).
    virtual Result<void, Error> setContext(const std::vector<std::string>& contextualStrings) = 0;
    // The best input format for this transcriber; absent when there is none.
    virtual std::optional<SpeechAudioFormat> bestAvailableAudioFormat() = 0;

    // Streaming: start on an input stream, feed it buffers in the best available format, finish it.
    virtual void start(VoidCompletion completion) = 0;
    // Hands one buffer to the input stream; false when the analyser did not take it (not started,
    // input finished, cancelled or failed).
    virtual bool yieldInput(std::vector<std::int16_t> samples) = 0;
    virtual void finishInput() = 0;
    // Analyses what is left of the finished input; the result sequence ends before the completion runs.
    virtual void finalizeAndFinishThroughEndOfInput(VoidCompletion completion) = 0;

    // Files: analyses the whole file; the completion receives the time of its last sample in seconds, or
    // nothing when no audio was analysed.
    virtual void analyzeSequence(std::shared_ptr<SpeechAudioFile> file,
                                 std::function<void(Result<std::optional<double>, Error>)> completion) = 0;
    virtual void finalizeAndFinish(double throughTime, VoidCompletion completion) = 0;

    // Stops at once; the result sequence ends without further results.
    virtual void cancelAndFinishNow(std::function<void()> done) = 0;

    // How many seconds of input the analyser has worked through so far: it tells an analyser that is
    // slow but getting on from one that is stuck. Nothing where the analyser cannot tell. Any thread.
    virtual std::optional<double> analysedSeconds() const { return std::nullopt; }
};

// The platform's on-device speech recognition: availability, locales and their model assets, analysers
// and audio files. Locales are BCP 47 identifiers ("en-US"). Callable from any thread; completions run
// on any thread.
class OnDeviceSpeech {
public:
    using LocalesCompletion = std::function<void(std::vector<std::string>)>;

    virtual ~OnDeviceSpeech() = default;

    // True when on-device transcription works on this machine.
    virtual bool isTranscriberAvailable() = 0;
    virtual void supportedLocales(LocalesCompletion completion) = 0;
    virtual void installedLocales(LocalesCompletion completion) = 0;

    // Asset inventory: a request when something must be installed for the transcriber, null when
    // nothing needs installing.
    virtual Result<std::shared_ptr<SpeechAssetInstallation>, Error>
    assetInstallationRequest(const SpeechTranscriberOptions& transcriber) = 0;
    virtual std::vector<std::string> reservedLocales() = 0;
    virtual void releaseLocale(const std::string& locale) = 0;
    virtual Result<void, Error> reserveLocale(const std::string& locale) = 0;

    virtual Result<std::shared_ptr<SpeechAnalyzer>, Error>
    makeAnalyzer(const SpeechTranscriberOptions& transcriber) = 0;
    virtual void
    openAudioFile(const std::filesystem::path& path,
                  std::function<void(Result<std::shared_ptr<SpeechAudioFile>, Error>)> completion) = 0;
};

} // namespace talvora
