#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The speech engines, in their fixed order.
enum class TranscriptionEngineID { AppleSpeech, Whisper, Parakeet };

inline constexpr std::array kTranscriptionEngineIDs{
    TranscriptionEngineID::AppleSpeech, TranscriptionEngineID::Whisper, TranscriptionEngineID::Parakeet};

// The stored raw value ("appleSpeech", "whisper", "parakeet").
std::string_view rawValue(TranscriptionEngineID id);
// The name used in user messages and log lines.
std::string_view displayName(TranscriptionEngineID id);
std::optional<TranscriptionEngineID> transcriptionEngineIDFromRaw(std::string_view raw);
// Whether this build can run the engine at all: Parakeet is registered, but has no runtime here.
bool runsOnThisComputer(TranscriptionEngineID id);

// One progress report of a model preparation.
struct ModelPreparationProgress {
    enum class Phase { PreparingDownload, Downloading, Validating, Loading, Ready, Failed };
    Phase phase = Phase::PreparingDownload;
    std::optional<double> fraction; // 0...1, absent when not measurable
    std::string detail;

    bool operator==(const ModelPreparationProgress&) const = default;
};

std::string_view rawValue(ModelPreparationProgress::Phase phase);

// The engines' own errors.
struct TranscriptionEngineError {
    static constexpr const char* kDomain = "TranscriptionEngineError";
    enum Code { EngineUnavailable = 1, ModelNotInstalled = 2, LanguageNotSupported = 3 };

    static Error engineUnavailable(TranscriptionEngineID engine);
    static Error modelNotInstalled(TranscriptionEngineID engine);
    static Error languageNotSupported(TranscriptionEngineID engine, const std::string& language);
};

// A stretch of recognised speech in a file and where it was heard, in seconds from the file's start.
struct TimedText {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const TimedText&) const = default;
};

using ProgressCallback = std::function<void(const ModelPreparationProgress&)>;
using TextCompletion = std::function<void(Result<std::string, Error>)>;
using VoidCompletion = std::function<void(Result<void, Error>)>;
using TimedTextCompletion = std::function<void(Result<std::vector<TimedText>, Error>)>;

// A streaming transcription: create, optionally set the partial callback, start(), append chunks,
// then either commitAndAwaitFinal() once or cancel(). Callable from any thread; guards its own state.
class TranscriptionSession {
public:
    using PartialCallback = std::function<void(const std::string& text)>;
    virtual ~TranscriptionSession() = default;

    // Called, from any thread, with the whole current live text.
    virtual void setOnPartialTranscript(PartialCallback callback) = 0;
    virtual PartialCallback onPartialTranscript() const = 0;
    virtual void start() = 0;
    // One chunk of 16-bit signed little-endian mono samples at 24 kHz. Never fails.
    virtual void appendPCM16(std::span<const std::uint8_t> chunk) = 0;
    // Ends the input; `completion` receives the final text of everything appended, on any thread.
    virtual void commitAndAwaitFinal(TextCompletion completion) = 0;
    // Abandons the session; no final text follows.
    virtual void cancel() = 0;
};

// A speech engine. All operations may be called from any thread; completions run on any thread.
class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    virtual TranscriptionEngineID id() const = 0;
    // True when the engine can transcribe now without further preparation.
    virtual bool isReady() const = 0;
    // Gets the engine ready for a spoken-language preference ("auto" or a language code).
    virtual void prepare(const std::string& language, ProgressCallback progress,
                         VoidCompletion completion) = 0;
    // Stops, as soon as it can, every preparation asked for before this call; each ends with the
    // cancellation error. Later preparations are not affected. Engines that prepare nothing lengthy
    // ignore it.
    virtual void cancelPreparation() {}
    // A new streaming session that has not started.
    virtual Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string& language, const std::vector<std::string>& vocabulary) = 0;
    // The transcript of an audio file. A stop request ends it with the cancellation error.
    virtual void transcribeFile(const std::filesystem::path& file, const std::string& language,
                                const std::vector<std::string>& vocabulary, std::stop_token stop,
                                TextCompletion completion) = 0;
};

struct TranscriptionVocabulary {
    // The user's vocabulary text as terms: split at commas and line breaks, trimmed, empty ones dropped.
    static std::vector<std::string> terms(std::string_view text);
};

} // namespace talvora
