#include "Transcription/WhisperDecoding.h"

#include "foundation/Text.h"

namespace talvora {

murmant::DecodingOptions
WhisperDecoding::options(const std::optional<std::string>& language,
                         const std::vector<std::string>& vocabulary,
                         const std::shared_ptr<const murmant::WhisperTokenizer>& tokenizer) {
    murmant::DecodingOptions options;
    options.task = murmant::DecodingTask::transcribe;
    options.temperature = 0;
    options.temperatureFallbackCount = 0;
    options.verbose = false;
    options.withoutTimestamps = true;
    options.skipSpecialTokens = true;
    if (language) options.language = *language;
    options.detectLanguage = !language.has_value();
    if (vocabulary.empty() || !tokenizer) return options;

    std::string prompt = " ";
    for (size_t i = 0; i < vocabulary.size(); ++i) {
        if (i > 0) prompt += ", ";
        prompt += vocabulary[i];
    }
    const int specialTokenBegin = tokenizer->specialTokens().specialTokenBegin;
    std::vector<int> ids;
    for (int id : tokenizer->encode(prompt))
        if (id < specialTokenBegin) ids.push_back(id);
    if (!ids.empty()) {
        options.promptTokens = std::move(ids);
        options.usePrefillPrompt = true;
    }
    return options;
}

std::string WhisperDecoding::joined(const murmant::TranscriptionResults& results) {
    std::string out;
    for (const auto& result : results) {
        if (!result) continue;
        const std::string text = result->text();
        std::string_view piece = text::trimmed(text);
        if (piece.empty()) continue;
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return std::string(text::trimmed(out));
}

murmant::DecodingOptions
WhisperDecoding::timedOptions(const std::optional<std::string>& language,
                              const std::shared_ptr<const murmant::WhisperTokenizer>& tokenizer) {
    murmant::DecodingOptions timed = options(language, {}, tokenizer);
    timed.withoutTimestamps = false;
    return timed;
}

std::vector<TimedText> WhisperDecoding::timedTexts(const murmant::TranscriptionResults& results) {
    std::vector<TimedText> texts;
    for (const auto& result : results) {
        if (!result) continue;
        for (const auto& segment : result->segments())
            texts.push_back(TimedText{segment.text, static_cast<double>(segment.start),
                                      static_cast<double>(segment.end)});
    }
    return texts;
}

} // namespace talvora
