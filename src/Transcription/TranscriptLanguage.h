#pragma once

#include "platform/LanguageRecognizer.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The writing system a text is mostly in.
enum class TranscriptScript {
    Latin,
    Japanese,
    Han,
    Hangul,
    Cyrillic,
    Greek,
    Arabic,
    Hebrew,
    Devanagari,
    Thai,
    Undetermined
};

// "latin", "japanese", ... "undetermined".
std::string_view rawValue(TranscriptScript script);
std::optional<TranscriptScript> transcriptScriptFromRaw(std::string_view raw);

// Checks that keep processed text in the language that was spoken. Pure functions, any thread.
struct TranscriptLanguage {
    // The script of at least 70% of the text's script letters; undetermined below 8 such letters. Kana
    // anywhere makes the East Asian letters count as Japanese, ideographs alone as Han.
    static TranscriptScript dominantScript(std::string_view text);
    // True when the new text is in another writing system than its source (Japanese and Han are
    // compatible; an undetermined side is never a drift).
    static bool driftsFromSource(std::string_view text, std::string_view source);
    // The recogniser's dominant language of the text ("en"), or nothing when it finds none.
    static std::optional<std::string> detectLanguageIdentifier(std::string_view text,
                                                               LanguageRecognizer& recognizer);
    // True when a spoken request asks for a translation (so a change of language is wanted).
    static bool mentionsTranslation(std::string_view request);
};

} // namespace talvora
