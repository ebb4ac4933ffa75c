#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

struct EngineLanguageCode {
    // The two-letter code a Whisper or Parakeet engine accepts for a spoken-language preference
    // ("en", "EN-gb", "zh-Hans", "hinglish"), or nothing when the engine is to detect the language
    // ("auto", blank, or anything that does not reduce to two characters, such as "haw" or "en_us").
    static std::optional<std::string> code(std::string_view preference);
};

} // namespace talvora
