#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The platform's dominant-language recognition of a written text.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    // The text's dominant language as a BCP 47 code ("en", "de", "hi", "ja", "zh-Hans", ...); nothing, or
    // the undetermined code "und", when no language stands out. Any thread; no hints or thresholds.
    virtual std::optional<std::string> dominantLanguage(std::string_view text) = 0;
};

} // namespace talvora
