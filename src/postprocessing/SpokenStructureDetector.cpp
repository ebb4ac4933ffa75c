#include "postprocessing/SpokenStructureDetector.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace talvora {

namespace {

constexpr RegexOptions kCaseInsensitive{.caseInsensitive = true};

std::string joinedLongestFirst(const std::vector<std::string>& parts) {
    std::vector<std::pair<size_t, std::string>> measured;
    for (const auto& part : parts) measured.emplace_back(text::characterCount(part), part);
    std::stable_sort(measured.begin(), measured.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (const auto& [length, part] : measured) out += (out.empty() ? "" : "|") + part;
    return out;
}

const Regex& countedListPattern() {
    static const Regex kPattern = [] {
        std::vector<std::string> numbers;
        for (const auto& [spoken, value] : SpokenStructureDetector::spokenNumbers)
            numbers.emplace_back(spoken);
        numbers.emplace_back("\\d+");
        std::vector<std::string> nouns;
        for (auto noun : SpokenStructureDetector::itemNouns) nouns.push_back(Regex::escape(noun));
        return Regex::compile(
            "(?:^|[\\s,.])(?:(?:can you |please )?(?:give me|list|summari[sz]e (?:this )?in|"
            "write (?:this )?(?:out )?in|make (?:this|it) into|in|as)\\s+)?"
            "(?:(" +
                joinedLongestFirst(numbers) +
                "))\\s+"
                "(?:(?:numbered|bulleted|short|quick)\\s+)?"
                "(?:(" +
                joinedLongestFirst(nouns) + "))\\b",
            kCaseInsensitive);
    }();
    return kPattern;
}

const std::vector<Regex>& namedModePatterns() {
    static const std::vector<Regex> kPatterns = [] {
        std::vector<Regex> patterns;
        const std::string verb =
            "(?:can you\\s+|please\\s+)?(?:write|make|format|put|turn)\\s+(?:this|it|that)\\s+";
        for (const auto& [phrase, mode] : SpokenStructureDetector::namedModes) {
            const std::string p(phrase);
            patterns.push_back(Regex::compile("(?:^|[\\s,.])(?:(?:" + verb + ")?as\\s+(?:an?\\s+)?" + p +
                                                  "|" + verb + "(?:in)?to\\s+(?:an?\\s+)?" + p + "|" + verb +
                                                  "an?\\s+" + p + ")\\b",
                                              kCaseInsensitive));
        }
        return patterns;
    }();
    return kPatterns;
}

// The transcript without the request's words and without a leading "about", "on", "for" or "of".
std::string stripped(std::string_view trimmedTranscript, const Regex::Range& request) {
    static const Regex kSpaceRuns = Regex::compile("\\s{2,}");
    static const Regex kLeadingPreposition = Regex::compile("^\\s*(?:about|on|for|of)\\s+", kCaseInsensitive);
    std::string text(trimmedTranscript.substr(0, request.begin));
    text += trimmedTranscript.substr(request.end);
    text = kSpaceRuns.replaceAll(text, " ");
    text = kLeadingPreposition.replaceAll(text, "");
    return std::string(text::trimmed(text));
}

bool containsNumberedIgnoringCase(std::string_view text) {
    constexpr std::string_view kWord = "numbered";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto found = std::search(text.begin(), text.end(), kWord.begin(), kWord.end(),
                             [&](char a, char b) { return lower(a) == b; });
    return found != text.end();
}

std::optional<int> countFor(std::string_view spoken) {
    std::string lower = text::lowercased(spoken);
    for (const auto& [name, value] : SpokenStructureDetector::spokenNumbers)
        if (name == lower) return value;
    // Only ASCII digits make a number; "\d" also matches other scripts' digits.
    long long value = 0;
    auto [end, error] = std::from_chars(spoken.data(), spoken.data() + spoken.size(), value);
    if (error != std::errc() || end != spoken.data() + spoken.size()) return std::nullopt;
    if (value < 0 || value > 1'000'000) return 1'000'000; // far out of range either way
    return static_cast<int>(value);
}

icu::UnicodeString foldedForStructure(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .foldCase();
}

// Whether the words can be in the text in any letter case: the patterns are tried only then, as most
// dictations ask for no shape at all.
bool mayContain(const icu::UnicodeString& foldedText, std::string_view words) {
    return foldedText.indexOf(foldedForStructure(words)) >= 0;
}

std::optional<SpokenStructureRequest> countedList(std::string_view trimmedTranscript,
                                                  const icu::UnicodeString& foldedTranscript) {
    bool anyNoun =
        std::any_of(SpokenStructureDetector::itemNouns.begin(), SpokenStructureDetector::itemNouns.end(),
                    [&](std::string_view noun) { return mayContain(foldedTranscript, noun); });
    if (!anyNoun) return std::nullopt;
    auto match = countedListPattern().firstMatch(trimmedTranscript);
    if (!match) return std::nullopt;
    auto count = countFor(*match->group(1, trimmedTranscript));
    if (!count || *count < 2 || *count > 20) return std::nullopt;
    WritingMode mode =
        containsNumberedIgnoringCase(trimmedTranscript) ? WritingMode::Numbered : WritingMode::Bullets;
    SpokenStructureRequest request{mode, *count, stripped(trimmedTranscript, match->range)};
    // The lead-in stands before the number: a verb asks ("give me", "list", "summarize this in"); "in"
    // or "as" alone do not ("in three steps you reach the door"). "numbered" or "bulleted" between the
    // number and the noun, or a noun that names a list, ask too.
    const Regex::Range number = *match->groups[0];
    const Regex::Range noun = *match->groups[1];
    auto lowered = [&](size_t from, size_t to) {
        return text::lowercased(trimmedTranscript.substr(from, to - from));
    };
    static const Regex kLeadInVerb =
        Regex::compile("\\b(?:give|list|summari[sz]e|write|make)\\b", kCaseInsensitive);
    const std::string adjective = lowered(number.end, noun.begin);
    request.asksForShape = kLeadInVerb.isMatch(lowered(match->range.begin, number.begin)) ||
                           adjective.find("numbered") != std::string::npos ||
                           adjective.find("bulleted") != std::string::npos ||
                           lowered(noun.begin, noun.end).starts_with("bullet");
    return request;
}

bool isStructureSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '.';
}

bool endsWithClauseMark(std::string_view text) {
    static const Regex kClauseMark = Regex::compile("[.,;:!?\\p{Pd}\u2026]$");
    return kClauseMark.isMatch(text);
}

// The last word of the text, lower-cased, with its apostrophes written straight ("i'll").
std::string structureLastWord(std::string_view text) {
    size_t begin = text.size();
    while (begin > 0) {
        const char c = text[begin - 1];
        const bool wordCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' ||
                                   static_cast<unsigned char>(c) >= 0x80;
        if (!wordCharacter) break;
        --begin;
    }
    static const Regex kCurlyApostrophe = Regex::compile("\u2019");
    return kCurlyApostrophe.replaceAll(text::lowercased(text.substr(begin)), "'");
}

// A subject or helping verb before "make it a list" tells of something done, not asked for: "we should
// make it a list", "I had to turn it into a list".
bool tellsOfADeed(std::string_view before) {
    static const std::unordered_set<std::string> kWords{
        "i",     "we",      "they",   "he",     "she",    "it",      "who",   "that",     "to",
        "will",  "would",   "should", "could",  "can",    "might",   "must",  "may",      "shall",
        "did",   "do",      "does",   "didn't", "don't",  "doesn't", "won't", "wouldn't", "i'll",
        "we'll", "they'll", "he'll",  "she'll", "you'll", "i'd",     "we'd",  "they'd",   "he'd",
        "she'd", "you'd",   "always", "never",  "then",   "also",    "just"};
    return kWords.contains(structureLastWord(before));
}

// Whether the rest of the dictation after a request is at most punctuation and a "please".
bool endsTheDictation(std::string_view after) {
    static const Regex kTail = Regex::compile("^[\\p{P}\\s]*(?:please[\\p{P}\\s]*)?$", kCaseInsensitive);
    return kTail.isMatch(after);
}

// Whether a named shape asks for the dictation to be shaped: a lead-in ("write this as an email")
// opening the dictation or a sentence, or closing the dictation; "as a list" alone only opening the
// dictation or set off at its end (", as a list"). In the middle of a sentence that goes on it is
// the sentence's own words: "the receipt came as an email from the shop".
bool readsAsShapeRequest(std::string_view text, const Regex::Range& match) {
    size_t begin = match.begin;
    while (begin < match.end && isStructureSeparator(text[begin])) ++begin;
    const std::string_view before = text::trimmed(text.substr(0, begin));
    const std::string_view after = text.substr(match.end);
    static const Regex kBareShape = Regex::compile("^as\\s", kCaseInsensitive);
    if (kBareShape.isMatch(text.substr(begin, match.end - begin)))
        return before.empty() || (endsTheDictation(after) && endsWithClauseMark(before));
    if (before.empty() || endsWithClauseMark(before)) return true;
    return endsTheDictation(after) && !tellsOfADeed(before);
}

std::optional<SpokenStructureRequest> namedMode(std::string_view trimmedTranscript,
                                                const icu::UnicodeString& foldedTranscript) {
    // The first phrase of the table that asks for a shape decides; without one, the first found is
    // returned as no request.
    std::optional<SpokenStructureRequest> firstFound;
    const auto& patterns = namedModePatterns();
    for (size_t row = 0; row < patterns.size(); ++row) {
        const auto& [phrase, mode] = SpokenStructureDetector::namedModes[row];
        if (!mayContain(foldedTranscript, phrase)) continue;
        for (const auto& match : patterns[row].allMatches(trimmedTranscript)) {
            SpokenStructureRequest request{mode, std::nullopt, stripped(trimmedTranscript, match.range)};
            request.asksForShape = readsAsShapeRequest(trimmedTranscript, match.range);
            if (request.asksForShape) return request;
            if (!firstFound) firstFound = std::move(request);
        }
    }
    return firstFound;
}

} // namespace

std::optional<SpokenStructureRequest> SpokenStructureDetector::detect(std::string_view transcript) {
    std::string_view trimmed = text::trimmed(transcript);
    if (trimmed.empty()) return std::nullopt;
    const icu::UnicodeString foldedTranscript = foldedForStructure(trimmed);
    auto counted = countedList(trimmed, foldedTranscript);
    if (counted && counted->asksForShape) return counted;
    auto named = namedMode(trimmed, foldedTranscript);
    if (named && named->asksForShape) return named;
    return counted ? counted : named;
}

std::optional<SpokenStructureRequest>
SpokenStructureDetector::detectCountedList(std::string_view trimmedTranscript) {
    return countedList(trimmedTranscript, foldedForStructure(trimmedTranscript));
}

std::optional<SpokenStructureRequest>
SpokenStructureDetector::detectNamedMode(std::string_view trimmedTranscript) {
    return namedMode(trimmedTranscript, foldedForStructure(trimmedTranscript));
}

} // namespace talvora
