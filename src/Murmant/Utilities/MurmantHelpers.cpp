#include "Murmant/Utilities/MurmantHelpers.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Core/Text/UnicodeProperties.h"

#include "foundation/Text.h"

namespace talvora::murmant {

std::string normalized(const std::string& text) {
    std::u32string out;
    for (char32_t c : unicode::decode(text)) {
        c = unicode::toLower(c);
        if (c == U'-') c = U' ';
        if (unicode::isPunctuation(c)) continue;
        if (c == U' ' && !out.empty() && out.back() == U' ') continue;
        out.push_back(c);
    }
    return std::string(text::trimmed(unicode::encode(out)));
}

std::string trimmingSpecialTokenCharacters(const std::string& text) {
    std::u32string characters = unicode::decode(text);
    const std::u32string& trim = Constants::specialTokenCharacters();
    size_t first = 0;
    size_t last = characters.size();
    while (first < last && trim.find(characters[first]) != std::u32string::npos) ++first;
    while (last > first && trim.find(characters[last - 1]) != std::u32string::npos) --last;
    return unicode::encode(std::u32string_view(characters).substr(first, last - first));
}

bool containsSegment(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment) {
    for (const auto& other : segments) {
        if (other.start == segment.start) return true;
    }
    return false;
}

} // namespace talvora::murmant
