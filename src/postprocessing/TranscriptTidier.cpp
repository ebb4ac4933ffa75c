#include "postprocessing/TranscriptTidier.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace talvora {

namespace {

// Word characters for every whole-word rule: letters, combining marks, numbers and the underscore.
constexpr std::string_view kNotAfterWord = "(?<![\\p{L}\\p{M}\\p{N}_])";
constexpr std::string_view kNotBeforeWord = "(?![\\p{L}\\p{M}\\p{N}_])";
// Nor before an apostrophe that joins a contraction: "you" is no repeat of the "you" in "you've".
constexpr std::string_view kNotBeforeContraction = "(?![\\p{L}\\p{M}\\p{N}_]|['\u2019]\\p{L})";

// Letter case is ignored only where words are compared, "(?i:...)": the word-character classes are
// closed under case already, and closing them again costs about a millisecond per class each time a
// pattern is compiled.
std::string ignoringCase(std::string_view pattern) { return "(?i:" + std::string(pattern) + ")"; }

// The runs of non-white-space characters of a text.
std::vector<std::string_view> nonWhitespaceRuns(std::string_view s) {
    std::vector<std::string_view> runs;
    size_t runStart = std::string_view::npos;
    for (size_t pos = 0; pos < s.size();) {
        size_t at = pos;
        bool space = text::isWhitespaceOrNewline(text::decodeUtf8(s, pos));
        if (space && runStart != std::string_view::npos) {
            runs.push_back(s.substr(runStart, at - runStart));
            runStart = std::string_view::npos;
        } else if (!space && runStart == std::string_view::npos) {
            runStart = at;
        }
    }
    if (runStart != std::string_view::npos) runs.push_back(s.substr(runStart));
    return runs;
}

std::string joined(const std::vector<std::string_view>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The spoken form as compared and measured: its words separated by single spaces, so a rule typed
// with two spaces or a tab between its words behaves like the same rule with one space.
std::string singleSpaced(std::string_view s) { return joined(nonWhitespaceRuns(s), " "); }

std::string caseFolded(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

// Every run of white space, except a single space that would be replaced by itself: replacing these
// with one space gives what replacing every run does, with far fewer replacements.
const Regex& singleSpaces() {
    static const Regex kRuns = Regex::compile("\\s{2,}|[^\\S ]");
    return kRuns;
}

// The word-correction pattern depends on the user's list, which rarely changes between dictations:
// keep the last one compiled instead of compiling it for every dictation.
std::optional<Regex> correctionPattern(const std::string& pattern) {
    static std::mutex mutex;
    static std::optional<Regex> last;
    std::lock_guard lock(mutex);
    if (last && last->pattern() == pattern) return last;
    auto made = Regex::make(pattern);
    if (!made) return std::nullopt;
    last = *made;
    return last;
}

} // namespace

std::vector<TranscriptTidier::CorrectionMapping>
TranscriptTidier::CorrectionMapping::parse(std::string_view text) {
    std::vector<CorrectionMapping> mappings;
    std::set<std::string> seen;

    auto useLine = [&](std::string_view rawLine) {
        std::string_view line = text::trimmed(rawLine);
        if (line.empty() || line.front() == '#') return;
        std::string_view separator;
        for (std::string_view candidate :
             {std::string_view("->"), std::string_view("=>"), std::string_view("→")}) {
            if (line.find(candidate) != std::string_view::npos) {
                separator = candidate;
                break;
            }
        }
        if (separator.empty()) return;
        size_t at = line.find(separator);
        if (line.find(separator, at + separator.size()) != std::string_view::npos) return;
        std::string_view spoken = text::trimmed(line.substr(0, at));
        std::string_view replacement = text::trimmed(line.substr(at + separator.size()));
        if (spoken.empty() || replacement.empty()) return;
        // The first rule for a spoken form wins, however its words are spaced.
        if (!seen.insert(text::folded(singleSpaced(spoken))).second) return;
        mappings.push_back({std::string(spoken), std::string(replacement)});
    };

    size_t lineStart = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t at = pos;
        if (text::isNewline(text::decodeUtf8(text, pos))) {
            useLine(text.substr(lineStart, at - lineStart));
            lineStart = pos;
        }
    }
    useLine(text.substr(lineStart));
    return mappings;
}

std::string TranscriptTidier::tidy(std::string_view transcript,
                                   const std::vector<CorrectionMapping>& corrections) {
    std::string text = normalizeWhitespace(transcript);
    if (text.empty()) return "";
    text = removeFillers(text);
    text = collapseSafeRepeatedWords(text);
    text = repairStutters(text);
    text = apply(corrections, text);
    text = normalizePunctuationSpacing(text);
    return std::string(text::trimmed(text));
}

std::string TranscriptTidier::normalizeWhitespace(std::string_view text) {
    return std::string(text::trimmed(singleSpaces().replaceAll(text, " ")));
}

std::string TranscriptTidier::removeFillers(std::string_view text) {
    static const Regex kFillers = [] {
        std::vector<std::string_view> words(fillerWords.begin(), fillerWords.end());
        std::stable_sort(words.begin(), words.end(),
                         [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
        std::vector<std::string> escaped;
        for (auto word : words) escaped.push_back(Regex::escape(word));
        std::string alternatives;
        for (const auto& word : escaped) alternatives += (alternatives.empty() ? "" : "|") + word;
        // A filler joined to a word by a hyphen is part of that word ("uh-oh", "uh-huh").
        return Regex::compile("(?<![\\p{L}\\p{M}\\p{N}_]|\\p{L}-)" + ignoringCase(alternatives) +
                              "(?![\\p{L}\\p{M}\\p{N}_]|-\\p{L})");
    }();
    return kFillers.replaceAll(text, "");
}

std::string TranscriptTidier::collapseSafeRepeatedWords(std::string_view text) {
    // One pass for all the words: any whole word repeated after white space, collapsed only when it
    // is one of the safe words. Runs of different words cannot overlap, so this gives what one pass
    // per word would, at a fraction of the cost.
    static const Regex kRepeatedWord =
        Regex::compile(std::string(kNotAfterWord) + "(\\p{L}+)(?:\\s+" + ignoringCase("\\1") + ")+" +
                       std::string(kNotBeforeContraction));
    static const std::set<std::string, std::less<>> kSafe(safelyCollapsibleWords.begin(),
                                                          safelyCollapsibleWords.end());
    auto matches = kRepeatedWord.allMatches(text);
    if (matches.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (const auto& match : matches) {
        std::string_view word = *match.group(1, text);
        if (!kSafe.contains(caseFolded(word))) continue;
        out.append(text.substr(copied, match.range.begin - copied));
        out.append(word); // the first occurrence keeps its own case
        copied = match.range.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string TranscriptTidier::repairStutters(std::string_view text) {
    // A stutter needs a hyphen or dash; most dictations have none.
    if (text.find('-') == std::string_view::npos && text.find("–") == std::string_view::npos &&
        text.find("—") == std::string_view::npos)
        return std::string(text);
    static const Regex kStutter =
        Regex::compile(std::string(kNotAfterWord) + "([\\p{L}]{1,3})[-–—]\\s+" + ignoringCase("\\1") +
                       "([\\p{L}\\p{M}]+)" + std::string(kNotBeforeWord));
    return kStutter.replaceAll(text, "$1$2");
}

std::string TranscriptTidier::normalizePunctuationSpacing(std::string_view text) {
    struct Rule {
        Regex pattern;
        std::string_view replacement;
    };
    static const std::vector<Rule> kRules = {
        // Two commas left around a removed word ("I think, uh, we") keep one comma: the speaker's
        // own comma may separate list items.
        {Regex::compile(",\\s*,"), ", "},
        // Two dashes left around a removed word enclosed it: both go.
        {Regex::compile("[–—]\\s*[–—]"), " "},
        // White space before a mark goes. Matching starts only where a run of white space starts and
        // never gives back what it took, so a long run without a mark costs one pass, not one per space.
        {Regex::compile("(?<!\\s)\\s++([,.;:!?])"), "$1"},
        // A run of marks keeps its last one ("!!" and "..." become one mark, ",." a period).
        {Regex::compile("([,.;:!?]){2,}"), "$1"},
        {Regex::compile("([,;:])\\s*([.!?])"), "$2"},
        // Nothing but a comma, semicolon or colon may open the text; a terminal mark standing
        // alone before the first word is what is left of a removed filler ("Uhm. OK"), while one
        // joined to a word (".NET") stays.
        {Regex::compile("^\\s*(?:[,;:]\\s*|[.!?]\\s+)"), ""},
        // A comma, semicolon or colon cannot close the text (the same single pass over white space).
        {Regex::compile("(?<!\\s)\\s*+[,;:]\\s*+$"), ""},
    };
    std::string out(text);
    for (const auto& rule : kRules) out = rule.pattern.replaceAll(out, rule.replacement);
    // Single spaces only; line breaks become spaces too.
    return singleSpaces().replaceAll(out, " ");
}

std::string TranscriptTidier::apply(const std::vector<CorrectionMapping>& corrections,
                                    std::string_view text) {
    struct Rule {
        const CorrectionMapping* mapping;
        std::vector<std::string_view> words;
        std::string key;
        size_t length;
    };
    std::vector<Rule> rules;
    for (const auto& mapping : corrections) {
        auto words = nonWhitespaceRuns(mapping.spoken);
        if (words.empty() || mapping.replacement.empty()) continue;
        std::string spaced = joined(words, " ");
        size_t length = text::characterCount(spaced);
        rules.push_back({&mapping, std::move(words), text::folded(spaced), length});
    }
    if (rules.empty()) return std::string(text);
    // Longest spoken form first, so the alternation prefers it where several match at one place.
    // Measured with single spaces, so extra spaces typed in a rule cannot make it look longer.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& a, const Rule& b) { return a.length > b.length; });

    std::string alternatives;
    for (const auto& rule : rules) {
        if (!alternatives.empty()) alternatives += '|';
        for (size_t i = 0; i < rule.words.size(); ++i) {
            if (i > 0) alternatives += "\\s+";
            alternatives += Regex::escape(rule.words[i]);
        }
    }
    auto pattern = correctionPattern(std::string(kNotAfterWord) + ignoringCase(alternatives) +
                                     std::string(kNotBeforeWord));
    if (!pattern) return std::string(text);

    auto matches = pattern->allMatches(text);
    std::string out(text);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        std::string key = text::folded(singleSpaced(match->text(text)));
        auto rule = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.key == key; });
        if (rule == rules.end()) continue;
        out.replace(match->range.begin, match->range.length(), rule->mapping->replacement);
    }
    return out;
}

} // namespace talvora
