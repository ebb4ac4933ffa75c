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
        const std::string verb = "(?:(?:can|could|would|will)\\s+you\\s+)?(?:please\\s+)?(?:write|make|"
                                 "format|put|turn)\\s+(?:this|it|"
                                 "that)\\s+";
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

// The transcript without the request's words and, when asked, without a leading "about", "on", "for"
// or "of" ("five bullet points about the launch").
std::string stripped(std::string_view trimmedTranscript, const Regex::Range& request,
                     bool withoutLeadingPreposition = true) {
    static const Regex kSpaceRuns = Regex::compile("\\s{2,}");
    static const Regex kLeadingPreposition = Regex::compile("^\\s*(?:about|on|for|of)\\s+", kCaseInsensitive);
    std::string text(trimmedTranscript.substr(0, request.begin));
    text += trimmedTranscript.substr(request.end);
    text = kSpaceRuns.replaceAll(text, " ");
    if (withoutLeadingPreposition) text = kLeadingPreposition.replaceAll(text, "");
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

bool isStructureSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '.';
}

// Whether the request at `begin` opens its sentence: nothing before it since the last sentence's end but
// "please", "okay", "so" or "now" and a "can you", "could you", "would you" or "will you" that asks. A
// count inside a sentence ("If you give me three reasons to go, I will.", "we wrote five bullet points
// about it") is the sentence's own.
bool opensItsSentence(std::string_view text, size_t begin) {
    static const Regex kOpening =
        Regex::compile("(?:^|[.!?\u2026\\r\\n])\\s*(?:(?:please|ok|okay|so|now)[\\s,]+)*"
                       "(?:(?:can|could|would|will)\\s+you\\s+)?(?:please\\s+)?$",
                       kCaseInsensitive);
    return kOpening.isMatch(text.substr(0, begin));
}

std::optional<SpokenStructureRequest> countedList(std::string_view trimmedTranscript,
                                                  const icu::UnicodeString& foldedTranscript) {
    bool anyNoun =
        std::any_of(SpokenStructureDetector::itemNouns.begin(), SpokenStructureDetector::itemNouns.end(),
                    [&](std::string_view noun) { return mayContain(foldedTranscript, noun); });
    if (!anyNoun) return std::nullopt;
    // The first count that asks for a list decides; without one, the first found is returned as no
    // request.
    std::optional<SpokenStructureRequest> firstFound;
    // Match by match, as the first one most often decides.
    for (auto next = countedListPattern().firstMatch(trimmedTranscript); next;
         next = next->range.end > next->range.begin
                    ? countedListPattern().firstMatch(trimmedTranscript, next->range.end)
                    : std::nullopt) {
        const Regex::Match& match = *next;
        auto count = countFor(*match.group(1, trimmedTranscript));
        if (!count || *count < 2 || *count > 20) continue;
        WritingMode mode =
            containsNumberedIgnoringCase(trimmedTranscript) ? WritingMode::Numbered : WritingMode::Bullets;
        SpokenStructureRequest request{mode, *count, stripped(trimmedTranscript, match.range)};
        // The lead-in stands before the number: a verb asks ("give me", "list", "summarize this in"); "in"
        // or "as" alone do not ("in three steps you reach the door"). "numbered" or "bulleted" between
        // the number and the noun, or a noun that names a list, ask too; either only where the request
        // opens its sentence.
        const Regex::Range number = *match.groups[0];
        const Regex::Range noun = *match.groups[1];
        auto lowered = [&](size_t from, size_t to) {
            return text::lowercased(trimmedTranscript.substr(from, to - from));
        };
        static const Regex kLeadInVerb =
            Regex::compile("\\b(?:give|list|summari[sz]e|write|make)\\b", kCaseInsensitive);
        const std::string adjective = lowered(number.end, noun.begin);
        // The pattern takes the mark or space before the request with it.
        size_t begin = match.range.begin;
        if (begin < number.begin && isStructureSeparator(trimmedTranscript[begin])) ++begin;
        const bool leadInVerb = kLeadInVerb.isMatch(lowered(match.range.begin, number.begin));
        const bool listWords = adjective.find("numbered") != std::string::npos ||
                               adjective.find("bulleted") != std::string::npos ||
                               lowered(noun.begin, noun.end).starts_with("bullet");
        request.asksForShape = (leadInVerb || listWords) && opensItsSentence(trimmedTranscript, begin);
        if (request.asksForShape) return request;
        if (!firstFound) firstFound = std::move(request);
    }
    return firstFound;
}

// Where the sentence of the request at `begin` starts, when the request opens it: nothing before it but
// white space, a line break, or a mark that ends a sentence (".", "!", "?", "\u2026"), and at most a
// "please," or "okay," that opens it. After a colon it may be reported: "she told me: write it as prose".
std::optional<size_t> sentenceOpening(std::string_view text, size_t begin) {
    static const Regex kOpening =
        Regex::compile("(?:^|[.!?\u2026\\r\\n])\\s*((?:(?i:please|ok|okay)\\s*,?\\s*)?)$");
    auto opening = kOpening.firstMatch(text.substr(0, begin));
    if (!opening) return std::nullopt;
    return opening->groups[0]->begin;
}

// Where the removal of a request that closes its sentence ends: after a "please", the marks that end the
// sentence and the space after them, or at the end of the dictation. Nothing when the sentence goes on
// ("as an email from the shop", "as a list, then share it").
std::optional<size_t> sentenceCloseAfter(std::string_view text, size_t end) {
    static const Regex kClose = Regex::compile(
        "^[ \\t]*(?:,?[ \\t]*please(?![\\p{L}\\p{N}])[ \\t]*)?(?:$|[.!?:;\u2026]+\\s*|[\\r\\n]\\s*)",
        kCaseInsensitive);
    auto close = kClose.firstMatch(text.substr(end));
    if (!close) return std::nullopt;
    return end + close->range.end;
}

// Words that carry a sentence on after a named shape ("make it a list of chores", "as prose rather than
// verse", "turn it into a list everyone can read"): the shape is then the sentence's own words.
bool carriesTheSentenceOn(std::string_view word) {
    static const std::unordered_set<std::string> kWords{
        "of",     "for",   "to",    "from",    "about", "with",  "without",  "on",        "in",
        "into",   "at",    "by",    "as",      "like",  "than",  "rather",   "instead",   "and",
        "or",     "but",   "so",    "because", "if",    "when",  "while",    "before",    "after",
        "until",  "that",  "which", "who",     "whom",  "whose", "where",    "what",      "how",
        "the",    "a",     "an",    "this",    "these", "those", "my",       "your",      "his",
        "her",    "its",   "our",   "their",   "it",    "them",  "him",      "me",        "us",
        "you",    "we",    "they",  "i",       "he",    "she",   "everyone", "everybody", "someone",
        "anyone", "all",   "some",  "any",     "each",  "every", "not",      "then",      "too",
        "again",  "later", "first", "now",     "soon",  "once",  "is",       "was",       "are",
        "were",   "be",    "will",  "would",   "can",   "could", "should",   "might",     "must",
        "up",     "out",   "over",  "off",     "down",  "back",  "together", "anyway",    "though"};
    const std::string lower = text::lowercased(word);
    return kWords.contains(lower) || (lower.size() >= 5 && lower.ends_with("ly"));
}

// A dictation the speech analyser wrote without marks: where its sentences end cannot be seen.
bool hasNoSentenceMarks(std::string_view text) {
    return text.find_first_of(".,!?:;") == std::string_view::npos;
}

// The request's words to remove, from the start of its sentence to the sentence's close, when the
// named shape asks for the dictation's shape; nothing when the words may belong to a sentence.
//
// A shape is asked for only by a sentence that is itself the request, addressed to the dictation:
// "Write this as an email.", "As a list: milk, eggs, bread", "Turn it into a numbered list please".
// A subject or a reporting verb before it ("I'll write this as an email", "she always said write it as
// prose"), a sentence about something else that it closes ("I'll send the figures to you, as a list")
// or a sentence that goes on after it ("make it a list of chores") keep the words. Without marks, only
// a lead-in verb that opens the dictation, followed by a word that cannot carry its sentence on, asks
// ("write this as an email hi sam thanks").
std::optional<Regex::Range> requestSentence(std::string_view text, const Regex::Range& match) {
    size_t begin = match.begin;
    while (begin < match.end && isStructureSeparator(text[begin])) ++begin;
    const auto opening = sentenceOpening(text, begin);
    if (!opening) return std::nullopt;
    if (auto close = sentenceCloseAfter(text, match.end)) return Regex::Range{*opening, *close};
    static const Regex kBareShape = Regex::compile("^as\\s", kCaseInsensitive);
    if (*opening > 0 || kBareShape.isMatch(text.substr(begin, match.end - begin)) ||
        !hasNoSentenceMarks(text))
        return std::nullopt;
    static const Regex kNextWord = Regex::compile("^[ \\t]+([\\p{L}\\p{N}'\u2019]+)");
    auto next = kNextWord.firstMatch(text.substr(match.end));
    if (!next || carriesTheSentenceOn(*next->group(1, text.substr(match.end)))) return std::nullopt;
    return Regex::Range{*opening, match.end + next->groups[0]->begin};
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
            const auto asked = requestSentence(trimmedTranscript, match.range);
            SpokenStructureRequest request{
                mode, std::nullopt,
                stripped(trimmedTranscript, asked.value_or(match.range), !asked.has_value())};
            request.asksForShape = asked.has_value();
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
