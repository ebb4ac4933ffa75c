#pragma once

#include <optional>
#include <string>

namespace talvora::murmant {

// Tells the dominant language of a text from its writing system, for the languages that the word split
// must treat character by character: "ja" (Han with kana), "zh" (Han alone), "th", "lo", "my"; "ko" for
// Hangul; nothing for other scripts or a text without letters. It cannot tell Cantonese from Mandarin.
class ScriptLanguageRecognizer {
public:
    static std::optional<std::string> dominantLanguage(const std::string& text);
};

} // namespace talvora::murmant
