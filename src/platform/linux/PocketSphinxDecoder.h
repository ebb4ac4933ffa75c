#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/OnDeviceSpeech.h"
#include "platform/linux/PocketSphinxModel.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ps_decoder_s;
struct fe_s;

namespace talvora {

// One loaded PocketSphinx decoder (0.8 API) that turns a stream of 16 kHz 16-bit mono audio into
// results: volatile hypotheses while an utterance runs, and a final result with word times whenever
// the voice-activity detector hears a pause and at the end of the stream. The decoder hears lower-case
// words without punctuation; a final result is written as a sentence (see asSentence) whose word segments
// are its words as written there ("Hello", "world."), and volatile ones stay as heard. Not thread-safe:
// one caller at a time (the analyser's queue).
//
// Each stream is heard the same way whatever the decoder heard before: the decoder's acoustic features
// are measured against the average sound of the microphone (the cepstral mean), which it would otherwise
// carry over from earlier streams (a fresh decoder only has the model's rough guess, and misheard the
// first dictation after each start). So the first second and a half of speech of every stream is first
// measured on its own and sets that mean, then decoded; a shorter stream sets it from what it has.
class PocketSphinxDecoder {
public:
    static constexpr int kSampleRate = 16000;
    // How much speech sets a stream's cepstral mean before it is decoded, and the least that does.
    static constexpr double kLeadSpeechSeconds = 1.5;
    static constexpr double kShortestLeadSpeechSeconds = 0.2;
    static constexpr double kLongestLeadSeconds = 30.0;

    // Loads the model (slow: a few hundred milliseconds).
    static Result<std::unique_ptr<PocketSphinxDecoder>, Error> load(const PocketSphinxModel& model);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    const std::string& locale() const { return locale_; }
    bool inStream() const { return inUtterance_; }

    Result<void, Error> beginStream();
    // Decodes samples, appending what became known to `out`.
    Result<void, Error> process(std::span<const std::int16_t> samples, bool reportVolatile,
                                std::vector<SpeechTranscriptionResult>& out);
    // Ends the stream, appending its last final result.
    Result<void, Error> endStream(std::vector<SpeechTranscriptionResult>& out);
    // Ends the stream without results, leaving the decoder ready for another.
    void abortStream();

    // A dictionary word without its pronunciation variant ("read(2)" → "read"); empty for fillers and
    // silences ("<s>", "<sil>", "[NOISE]", "++BREATH++").
    static std::string spokenWord(const std::string& segmentWord);

    // The words of a settled utterance (separated by single spaces) written as a sentence: a capital
    // first letter and a closing full stop; in English also the pronoun "I" on its own and in its
    // contractions ("i'm" -> "I'm"). Empty stays empty.
    static std::string asSentence(std::string_view words, std::string_view locale);

private:
    PocketSphinxDecoder(ps_decoder_s* decoder, std::string locale, int frameRate);
    // Measures the lead's new samples; decodes the lead once it has enough speech (or `finished`).
    Result<void, Error> measureLead(std::span<const std::int16_t> samples, bool reportVolatile,
                                    std::vector<SpeechTranscriptionResult>& out, bool finished);
    void dropLead();
    Result<void, Error> decode(std::span<const std::int16_t> samples, bool reportVolatile,
                               std::vector<SpeechTranscriptionResult>& out);
    Result<void, Error> startUtterance();
    Result<void, Error> closeUtterance(std::vector<SpeechTranscriptionResult>& out);
    double seconds(std::int64_t samples) const { return static_cast<double>(samples) / kSampleRate; }

    ps_decoder_s* ps_;
    std::string locale_;
    int frameRate_;
    bool inUtterance_ = false;
    bool heardSpeech_ = false;
    std::int64_t streamSamples_ = 0;
    std::int64_t utteranceStart_ = 0;
    std::string lastVolatile_;
    int finals_ = 0;
    // The stream's start while its cepstral mean is measured: the audio held back, the front end that
    // measures it, and the sum and count of its speech frames.
    fe_s* leadFrontEnd_ = nullptr;
    std::vector<std::int16_t> lead_;
    std::vector<double> leadSum_;
    int leadFrames_ = 0;
};

} // namespace talvora
