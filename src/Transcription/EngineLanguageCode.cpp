#include "Transcription/EngineLanguageCode.h"

#include "Transcription/LanguageText.h"

namespace talvora {

std::optional<std::string> EngineLanguageCode::code(std::string_view preference) {
    std::string value = languagetext::trimmedLowercased(preference);
    if (value.empty() || value == "auto") return std::nullopt;
    // The two mixed-language settings are spoken with English words and written in Latin letters.
    if (value == "hinglish" || value == "gujlish") return "en";
    auto piece = languagetext::firstDashPiece(value);
    if (!piece || languagetext::characterCount(*piece) != 2) return std::nullopt;
    return piece;
}

} // namespace talvora
