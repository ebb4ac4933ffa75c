#include "postprocessing/ScratchCommandMatcher.h"

#include "foundation/Text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace talvora {

namespace {

bool isSeparator(char32_t c) {
    if (text::isWhitespaceOrNewline(c)) return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_Z_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

} // namespace

std::string ScratchCommandMatcher::normalize(std::string_view transcript) {
    std::string lower = text::lowercased(transcript);
    std::string out;
    size_t pieceStart = std::string::npos;
    auto flush = [&](size_t end) {
        if (pieceStart == std::string::npos) return;
        if (!out.empty()) out += ' ';
        out.append(lower, pieceStart, end - pieceStart);
        pieceStart = std::string::npos;
    };
    for (size_t pos = 0; pos < lower.size();) {
        size_t at = pos;
        if (isSeparator(text::decodeUtf8(lower, pos)))
            flush(at);
        else if (pieceStart == std::string::npos)
            pieceStart = at;
    }
    flush(lower.size());
    return out;
}

bool ScratchCommandMatcher::isScratchCommand(std::string_view transcript) {
    std::string command = normalize(transcript);
    return !command.empty() && std::find(phrases.begin(), phrases.end(), command) != phrases.end();
}

} // namespace talvora
