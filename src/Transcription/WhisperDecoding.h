#pragma once

#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/TranscriptionOutcome.h"
#include "Murmant/Core/WhisperTokenizer.h"
#include "Transcription/TranscriptionEngine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The fixed way the Whisper engine decodes dictation: transcription only, temperature 0 without
// fallback, no timestamps, special tokens removed, the vocabulary as a decoder prompt.
struct WhisperDecoding {
    // `language` is an engine language code; none lets the model detect the language.
    static murmant::DecodingOptions
    options(const std::optional<std::string>& language, const std::vector<std::string>& vocabulary,
            const std::shared_ptr<const murmant::WhisperTokenizer>& tokenizer);
    // The results' texts, trimmed, blank ones dropped, joined with one space.
    static std::string joined(const murmant::TranscriptionResults& results);

    // The same for long recordings whose speech is wanted with its times: the decoder predicts
    // timestamps, so every segment carries where it was heard; no vocabulary prompt.
    static murmant::DecodingOptions
    timedOptions(const std::optional<std::string>& language,
                 const std::shared_ptr<const murmant::WhisperTokenizer>& tokenizer);
    // Every segment of the results, in order, as its text (as decoded) and times in seconds.
    static std::vector<TimedText> timedTexts(const murmant::TranscriptionResults& results);
};

} // namespace talvora
