#include "postprocessing/WakePhraseMatcher.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>

namespace talvora {

namespace {

// White space, punctuation and symbols.
constexpr std::string_view kSeparator = "[\\s\\p{P}\\p{S}]";

// The name and the ways speech engines mis-hear it; the name splits into "tal" and "vora".
std::string fuzzyTalvoraVariants() {
    const std::string sep = std::string(kSeparator) + "+";
    const std::string forms[] = {
        "tal(?:" + sep + ")?vora", // one word or two
        "al" + sep + "vora",       // first letter lost
        "tal" + sep + "vorad",     // "d" appended
        "tal" + sep + "voras",     // "s" appended
        "tal" + sep + "devora",    // "de" before the second part
        "tal" + sep + "voro",      // last syllable heard differently
        "talv" + sep + "ora",      // split one letter later
        "alv" + sep + "ora",       // ... and the first letter lost
        "talvorad",                // one word, "d" appended
        "alvora",                  // one word, first letter lost
    };
    std::string group = "(?:";
    for (size_t i = 0; i < std::size(forms); ++i) group += (i > 0 ? "|" : "") + forms[i];
    return group + ")";
}

std::string nameEnds() { return "(?=$|" + std::string(kSeparator) + ")"; }
std::string leadingSeparators() { return std::string("^").append(kSeparator).append("*"); }

const Regex& heyPattern() {
    static const Regex kPattern =
        Regex::compile(leadingSeparators() + "(?:hey|he|hay|hi)" + std::string(kSeparator) + "+" +
                           fuzzyTalvoraVariants() + nameEnds(),
                       {.caseInsensitive = true});
    return kPattern;
}

const Regex& segmentedRecoveryPattern() {
    static const Regex kPattern =
        Regex::compile(leadingSeparators() + "tal" + std::string(kSeparator) + "+vora" + nameEnds(),
                       {.caseInsensitive = true});
    return kPattern;
}

const Regex& plainPattern() {
    static const Regex kPattern =
        Regex::compile(leadingSeparators() + "talvora" + nameEnds(), {.caseInsensitive = true});
    return kPattern;
}

bool isWakePhraseSeparator(UChar32 c) {
    if (text::isWhitespaceOrNewline(static_cast<char32_t>(c)) || u_isUWhiteSpace(c)) return true;
    return (U_GET_GC_MASK(c) & (U_GC_Z_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool extendsCharacter(char32_t c) {
    auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// The text without its leading characters made only of separators; a character that mixes a
// separator with anything else (a mark on a dash, a symbol joined to another) stops.
std::string_view withoutLeadingSeparators(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        bool allSeparators = isWakePhraseSeparator(static_cast<UChar32>(text::decodeUtf8(text, end)));
        // The rest of the user-perceived character: marks, joiners, variation selectors, skin tones.
        while (end < text.size()) {
            size_t next = end;
            char32_t c = text::decodeUtf8(text, next);
            if (!extendsCharacter(c)) break;
            allSeparators = allSeparators && isWakePhraseSeparator(static_cast<UChar32>(c));
            end = next;
        }
        if (!allSeparators) break;
        pos = end;
    }
    return text.substr(pos);
}

std::optional<WakePhraseMatch> matchPattern(const Regex& pattern, WakePhrase phrase, std::string_view text) {
    auto found = pattern.firstMatch(text);
    if (!found) return std::nullopt;
    return WakePhraseMatch{phrase, std::string(withoutLeadingSeparators(text.substr(found->range.end)))};
}

} // namespace

std::optional<WakePhraseMatch> WakePhraseMatcher::match(std::string_view transcript,
                                                        bool plainWakeWordEnabled) {
    if (auto found = matchPattern(heyPattern(), WakePhrase::HeyTalvora, transcript)) return found;
    if (auto found = matchPattern(segmentedRecoveryPattern(), WakePhrase::HeyTalvora, transcript))
        return found;
    if (plainWakeWordEnabled) return matchPattern(plainPattern(), WakePhrase::Talvora, transcript);
    return std::nullopt;
}

} // namespace talvora
