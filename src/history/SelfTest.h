#pragma once

#include "Transcription/LanguageRouter.h"
#include "Transcription/TranscriptionEngine.h"
#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class OnDeviceSpeech;
class Scheduler;
class SettingsStore;
class SpeechSynthesizer;
class SystemLocale;

// The development build's end-to-end check of the transcription stack, run from the command line: the
// on-device transcriber's locales, Whisper's preparation and Hindi file transcription, Whisper streaming
// with live previews, and the language routes the speech-model settings show. A namespace of static
// operations; nothing is kept between runs.
class SelfTest {
public:
    SelfTest() = delete;

    // The self test's own error; its description is the message.
    struct Failure {
        static constexpr const char* kDomain = "SelfTest.Failure";
        std::string description;

        Error error() const { return Error(kDomain, 0, description); }
    };

    // What the checks run against. Everything referenced outlives the run.
    struct Services {
        OnDeviceSpeech& speech;
        // The session's locale, for the names of the spoken-language choices.
        SystemLocale& systemLocale;
        SpeechSynthesizer& synthesizer;
        // The standard user defaults (the selected Whisper variant).
        SettingsStore& defaults;
        // Whether the model folder of an engine and variant holds an installed model.
        LanguageRouter::InstalledCheck isInstalled;
        // A new engine of the given id, or null when this build has none.
        std::function<std::shared_ptr<TranscriptionEngine>(TranscriptionEngineID)> makeEngine;
        // Measures the preparation time and paces the streamed chunks.
        Scheduler& clock;
        // The user's temporary folder; the fixtures are written there.
        std::filesystem::path temporaryDirectory;
        // Where the log and the verdict go; standard output and standard error when unset.
        std::function<void(std::string_view)> standardOutput;
        std::function<void(std::string_view)> standardError;
    };

    static constexpr const char* kHindiSentence = "मुझे कल सुबह दूध खरीदना है और फिर दफ़्तर जाना है।";
    static constexpr const char* kEnglishSentence =
        "We should ship this tomorrow and check the deploy logs before the standup.";
    // Samples per streamed chunk: 100 ms at 24 kHz.
    static constexpr std::size_t kChunkSamples = 2400;
    // The pause after every streamed chunk, so the audio arrives at up to twice real time.
    static constexpr double kChunkPause = 0.05;
    static constexpr int kSpeakingRate = 150;

    // Runs every check, then ends the process: status 0 when all passed, 1 at the first failure.
    [[noreturn]] static void runAndExit(const Services& services);
    // The same run without ending the process; returns the exit status.
    static int run(const Services& services);

    static Result<void, Error> checkAppleCannotDoHindi(const Services& services);
    static Result<void, Error> checkWhisperTranscribesHindi(const Services& services);
    static Result<void, Error> checkWhisperTranscribesEnglishWithPartials(const Services& services);
    static Result<void, Error> checkSettingsRoutesReflectInstalledModels(const Services& services);

    // A new temporary WAVE file (16-bit, 24 kHz) of the text spoken in the voice (the default voice when
    // absent).
    static Result<std::filesystem::path, Error> makeFixture(const Services& services, const std::string& text,
                                                            const std::optional<std::string>& voice);
    // The file's audio in the recorder's live-chunk format, cut into chunks of at most kChunkSamples.
    static Result<std::vector<std::vector<std::uint8_t>>, Error>
    pcm16Chunks(const std::filesystem::path& file);

    // The verdict on a streamed final text and its live previews: the failure message, or nothing.
    static std::optional<std::string> judgeStreamedTranscript(const std::string& finalText,
                                                              const std::vector<std::string>& partials);
    // The maximal runs of letters of a text, in order.
    static std::vector<std::string> words(std::string_view text);
    // True when some run of three or more words follows itself directly.
    static bool repeatsRunOfWords(const std::vector<std::string>& words);
};

} // namespace talvora
