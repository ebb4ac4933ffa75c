#include "postprocessing/SelfCorrectionResolver.h"

#include "foundation/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace talvora {

namespace {

struct Word {
    std::string_view text; // as transcribed
    std::string key;       // normalised
};

using Phrase = std::vector<std::string_view>;

// A phrase's words, split at its spaces.
Phrase phraseWords(std::string_view phrase) {
    Phrase words;
    for (size_t start = 0; start <= phrase.size();) {
        size_t end = phrase.find(' ', start);
        if (end == std::string_view::npos) end = phrase.size();
        words.push_back(phrase.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

template <size_t N> std::vector<Phrase> split(const std::array<std::string_view, N>& phrases) {
    std::vector<Phrase> out;
    for (auto phrase : phrases) out.push_back(phraseWords(phrase));
    return out;
}

// Whether the words from `at` on begin with the phrase.
bool startsWithPhrase(const std::vector<Word>& words, size_t at, const Phrase& phrase) {
    if (at + phrase.size() > words.size()) return false;
    for (size_t k = 0; k < phrase.size(); ++k)
        if (words[at + k].key != phrase[k]) return false;
    return true;
}

// The number of words of the first cue that starts at `at`.
std::optional<size_t> triggerMatch(const std::vector<Word>& words, size_t at) {
    static const std::vector<Phrase> kCues = split(SelfCorrectionResolver::triggers);
    for (const auto& cue : kCues)
        if (startsWithPhrase(words, at, cue)) return cue.size();
    return std::nullopt;
}

// Whether the words from `at` on are a cancellation phrase and nothing more: "never mind" withdraws a
// dictation only as its last words ("book the flight no wait never mind"), never when the speaker goes
// on ("I mean never mind the typos, it is done").
bool isCancellation(const std::vector<Word>& words, size_t at) {
    static const std::vector<Phrase> kCancellations = split(SelfCorrectionResolver::cancellations);
    return std::any_of(kCancellations.begin(), kCancellations.end(), [&](const Phrase& phrase) {
        if (!startsWithPhrase(words, at, phrase)) return false;
        // Whatever follows may only be marks without letters ("never mind -").
        return std::all_of(words.begin() + static_cast<std::ptrdiff_t>(at + phrase.size()), words.end(),
                           [](const Word& word) { return word.key.empty(); });
    });
}

// Whether a word, as transcribed, ends with one of the marks; closing quotes and brackets after the
// mark count too ("report.\"" ends a sentence).
bool endsWithMark(std::string_view word, std::string_view marks) {
    for (bool trimmed = true; trimmed && !word.empty();) {
        trimmed = false;
        if (std::string_view("\"')]").find(word.back()) != std::string_view::npos) {
            word.remove_suffix(1);
            trimmed = true;
        } else if (word.ends_with("\u201D") || word.ends_with("\u2019")) {
            word.remove_suffix(3);
            trimmed = true;
        }
    }
    if (word.ends_with("\u2026")) return marks.find('.') != std::string_view::npos;
    return !word.empty() && marks.find(word.back()) != std::string_view::npos;
}

bool endsSentence(const Word& word) { return endsWithMark(word.text, ".!?"); }
// A comma, semicolon, colon or sentence end after the word.
bool endsClause(const Word& word) { return endsWithMark(word.text, ",;:.!?"); }

template <size_t N> bool isOneOf(const Word& word, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), word.key) != list.end();
}

// Words that open a clause of their own: a restart never reaches back past one ("put the book on the
// shelf and make that the last one", "we need the form to make that the default").
bool opensClause(const Word& word) {
    static constexpr std::array<std::string_view, 22> kWords{
        "and",    "but",     "or",       "nor",   "so",     "yet",   "because", "since",
        "while",  "when",    "whenever", "if",    "unless", "until", "then",    "although",
        "though", "whereas", "where",    "which", "who",    "to"};
    return isOneOf(word, kWords);
}

// Subjects that begin a clause: after "I mean" they start an explanation ("it's not that bad I mean
// it's fine"), not the repair of a phrase.
bool isSubject(const Word& word) {
    static constexpr std::array<std::string_view, 19> kWords{
        "i",    "i'm",     "it",  "it's",   "we",     "we're", "he",      "he's",  "she", "she's",
        "they", "they're", "you", "you're", "that's", "this",  "there's", "there", "that"};
    return isOneOf(word, kWords);
}

// "I mean" and "I meant" explain at least as often as they correct ("I mean it", "what I meant was").
bool isExplainingCue(const std::vector<Word>& words, size_t cue, size_t cueLength) {
    return cueLength == 2 && words[cue].key == "i" &&
           (words[cue + 1].key == "mean" || words[cue + 1].key == "meant");
}

// Adverbs and quantifiers that grade a noun phrase: "practically no wait", "next to no wait".
bool isDegreeWord(const std::vector<Word>& words, size_t at) {
    static constexpr std::array<std::string_view, 11> kWords{
        "almost", "just", "still", "also", "even", "quite", "pretty", "nearly", "often", "again", "next"};
    const Word& word = words[at];
    if (word.key == "to") return at > 0 && (words[at - 1].key == "little" || words[at - 1].key == "next");
    if (word.key.size() > 3 && word.key.ends_with("ly") && word.key != "only") return true;
    return isOneOf(word, kWords);
}

// A cue that opens with "no" after a verb, a preposition, or an adverb or quantifier that grades it is
// the determiner "no": "there was no wait", "with no wait at all", "the clinic had practically no wait".
bool isDeterminerNo(const std::vector<Word>& words, size_t cue) {
    static constexpr std::array<std::string_view, 22> kBefore{
        "is",  "was", "are",  "were",    "be", "been", "being", "there's", "it's", "that's", "have",
        "has", "had", "with", "without", "of", "for",  "at",    "in",      "on",   "by",     "there"};
    if (cue == 0 || words[cue].key != "no") return false;
    const Word& before = words[cue - 1];
    if (endsClause(before)) return false;
    return isOneOf(before, kBefore) || isDegreeWord(words, cue - 1);
}

// Words after which a verb follows: "to", a modal or auxiliary, a negation, a subject pronoun.
bool introducesVerb(const Word& word) {
    static constexpr std::array<std::string_view, 37> kWords{
        "to",   "can",    "could",  "will",  "would",   "shall", "should", "may",   "might", "must",
        "do",   "does",   "did",    "not",   "never",   "let's", "please", "i",     "you",   "we",
        "they", "i'll",   "you'll", "we'll", "they'll", "he'll", "she'll", "it'll", "i'd",   "you'd",
        "we'd", "they'd", "he'd",   "she'd", "gonna",   "wanna", "always"};
    return isOneOf(word, kWords) || word.key.ends_with("n't");
}

// A cue whose first word is a verb used as one: "the kitten will scratch that", "we need to make that
// the default", "I can't wait no matter what".
bool isVerbPhrase(const std::vector<Word>& words, size_t cue) {
    const std::string& first = words[cue].key;
    if (first != "make" && first != "scratch" && first != "wait") return false;
    return cue > 0 && !endsClause(words[cue - 1]) && introducesVerb(words[cue - 1]);
}

// Whether the cue stands in reported or quoted speech: right after a verb of saying, with or without its
// object ("he said no sorry forget it", "told him no wait"), or opening a quotation.
bool isReportedSpeech(const std::vector<Word>& words, size_t cue) {
    static constexpr std::array<std::string_view, 30> kSaying{
        "said",      "says",    "say",      "saying",   "told",     "tell",    "tells",  "telling",
        "replied",   "replies", "reply",    "answered", "answers",  "shouted", "yelled", "screamed",
        "whispered", "wrote",   "writes",   "texted",   "asked",    "asks",    "like",   "goes",
        "went",      "cried",   "muttered", "added",    "insisted", "snapped"};
    static constexpr std::array<std::string_view, 7> kObjects{"me", "him", "her", "us", "them", "you", "it"};
    const std::string_view first = words[cue].text;
    if (first.starts_with("\"") || first.starts_with("\u201C") || first.starts_with("'") ||
        first.starts_with("\u2018"))
        return true;
    size_t at = cue;
    if (at > 0 && !endsClause(words[at - 1]) && isOneOf(words[at - 1], kObjects)) --at;
    return at > 0 && !endsClause(words[at - 1]) && isOneOf(words[at - 1], kSaying);
}

// Whether the words at `cue` are a cue in this sentence, not ordinary words that happen to read like one:
// a sentence ends inside them ("I told him no. Sorry, forget it"), they ask a question ("we can wait,
// no?"), they are reported or quoted speech, "no" is a determiner or the first word a verb.
bool isCueHere(const std::vector<Word>& words, size_t cue, size_t cueLength) {
    for (size_t k = cue; k + 1 < cue + cueLength; ++k)
        if (endsSentence(words[k])) return false;
    if (endsWithMark(words[cue + cueLength - 1].text, "?")) return false;
    return !isDeterminerNo(words, cue) && !isVerbPhrase(words, cue) && !isReportedSpeech(words, cue);
}

// Cues that take back what was said even as the last words of a dictation ("call Anna scratch that").
bool isExplicitEndCue(const std::vector<Word>& words, size_t cue, size_t cueLength) {
    if (cueLength != 2) return false;
    const std::string& a = words[cue].key;
    const std::string& b = words[cue + 1].key;
    return (a == "no" && b == "wait") || (a == "wait" && b == "no") || (a == "scratch" && b == "that");
}

// Cues that say no to what came before ("no wait", "sorry I meant", "scratch that"), as opposed to those
// that rephrase it ("make that", "or rather", "I mean").
bool takesBack(const std::vector<Word>& words, size_t cue, size_t cueLength) {
    for (size_t k = cue; k < cue + cueLength; ++k)
        if (words[k].key == "no" || words[k].key == "sorry" || words[k].key == "scratch") return true;
    return false;
}

// Whether the words after an explaining cue restate the abandoned phrase that starts at `start`: as many
// words again, all but one of them the same ("the red one I mean the blue one"). Speech brings no comma
// to tell an explanation apart, and one goes on with a clause of its own ("the car is old I mean the
// engine still runs").
bool restatesPhrase(const std::vector<Word>& words, size_t start, size_t cue, size_t after) {
    // What may follow the restated phrase: a new part of the sentence, not a verb that would make the
    // phrase the subject of a clause ("she liked the show I mean the music was great").
    static constexpr std::array<std::string_view, 22> kFollowers{
        "and", "but", "or",   "so",    "because", "that", "to",    "for",      "with",    "at",   "on",
        "in",  "by",  "from", "about", "please",  "now",  "today", "tomorrow", "tonight", "then", "instead"};
    const size_t length = cue - start;
    if (after + length > words.size()) return false;
    size_t differing = 0;
    for (size_t k = 0; k < length; ++k)
        if (words[start + k].key != words[after + k].key) ++differing;
    if (length > 1 && differing != 1) return false;
    const size_t next = after + length;
    return next == words.size() || endsClause(words[next - 1]) || isOneOf(words[next], kFollowers);
}

// Where the speaker restarts the abandoned phrase: the nearest use, among the five words before the
// cue, of the word that follows the cue ("at the cafe no wait at the library"). The abandoned words stay
// within their clause: the search stops at a comma or sentence end between them and at a word that
// opens a clause. A sentence that ends right before the cue is taken back whole only when the cue
// itself says no and the new sentence restates it from its first word ("Call Bob. Wait, no, call
// Alice"). "I" is too common to mark a restart.
std::optional<size_t> restartBeforeCue(const std::vector<Word>& words, size_t cue, size_t cueLength,
                                       size_t after) {
    const Word& lead = words[after];
    if (cue == 0 || lead.key.empty() || lead.key == "i") return std::nullopt;
    const bool explaining = isExplainingCue(words, cue, cueLength);
    if (explaining && (endsClause(words[cue - 1]) || isSubject(lead))) return std::nullopt;
    const size_t lowest = cue >= 5 ? cue - 5 : 0;
    if (endsSentence(words[cue - 1])) {
        if (!takesBack(words, cue, cueLength)) return std::nullopt;
        size_t start = cue - 1;
        while (start > lowest && !endsSentence(words[start - 1])) --start;
        if (start > 0 && !endsSentence(words[start - 1])) return std::nullopt; // longer than five words
        return words[start].key == lead.key ? std::optional<size_t>(start) : std::nullopt;
    }
    for (size_t j = cue; j-- > lowest;) {
        if (j + 1 < cue && endsClause(words[j])) break;
        if (words[j].key == lead.key) {
            if (explaining && !restatesPhrase(words, j, cue, after)) return std::nullopt;
            return j;
        }
        if (opensClause(words[j])) break;
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 10> kUnits{"zero", "one", "two",   "three", "four",
                                                   "five", "six", "seven", "eight", "nine"};
constexpr std::array<std::string_view, 10> kTeens{"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                   "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> kTens{"twenty", "thirty",  "forty",  "fifty",
                                                "sixty",  "seventy", "eighty", "ninety"};
constexpr std::array<std::string_view, 2> kScales{"hundred", "thousand"};
// What follows a time: "six thirty pm", "seven o'clock".
constexpr std::array<std::string_view, 3> kTimeSuffixes{"am", "pm", "o'clock"};

bool startsWithDigit(const Word& word) { return !word.key.empty() && word.key[0] >= '0' && word.key[0] <= '9'; }

bool isNumberWord(const Word& word) {
    return startsWithDigit(word) || isOneOf(word, kUnits) || isOneOf(word, kTeens) || isOneOf(word, kTens) ||
           isOneOf(word, kScales) || word.key == "noon";
}

// The number of words of the group of digits that starts at `at` (before `end`): a unit, a teen, tens
// with or without their unit ("twenty five"), a figure. As the minutes of a time or the second half of
// a year ("six thirty", "ten oh five", "nineteen ninety"), a lone unit is no group: "one two" is two
// numbers.
size_t numberGroup(const std::vector<Word>& words, size_t at, size_t end, bool minutes) {
    if (at >= end) return 0;
    const Word& word = words[at];
    const bool unitNext = at + 1 < end && isOneOf(words[at + 1], kUnits) && words[at + 1].key != "zero";
    if (startsWithDigit(word)) {
        if (!std::all_of(word.key.begin(), word.key.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return minutes ? 0 : 1;
        return !minutes || word.key.size() == 2 ? 1 : 0;
    }
    if (minutes && word.key == "oh") return unitNext ? 2 : 0;
    if (isOneOf(word, kTens)) return unitNext ? 2 : 1;
    if (isOneOf(word, kTeens)) return 1;
    if (isOneOf(word, kUnits) || word.key == "noon") return minutes ? 0 : 1;
    return 0;
}

// Whether the words from `begin` to `end` say one number or one time: "six thirty", "twenty five",
// "ten oh five pm", "two hundred and fifty", "a hundred", "nineteen ninety nine".
bool saysOneNumber(const std::vector<Word>& words, size_t begin, size_t end) {
    size_t at = begin;
    if (at + 1 < end && words[at].key == "a" && isOneOf(words[at + 1], kScales)) {
        at += 2;
    } else {
        const size_t first = numberGroup(words, at, end, false);
        if (first == 0) return false;
        at += first;
        if (at < end && isOneOf(words[at], kScales)) ++at;
    }
    if (at > begin && isOneOf(words[at - 1], kScales)) {
        if (at < end && words[at].key == "and") ++at;
        at += numberGroup(words, at, end, false);
    } else {
        at += numberGroup(words, at, end, true);
    }
    if (at < end && at > begin && isOneOf(words[at], kTimeSuffixes)) ++at;
    return at == end;
}

// The words of a number or a time said in several words, which a correction replaces whole ("at six
// thirty, make that seven" means seven, not six seven). `begin`..`end`, and whether they say one number;
// where they say several ("room one two, make that three"), no one can tell what is replaced.
struct NumberSpan {
    size_t begin = 0;
    size_t end = 0;
    bool one = false;
    bool found() const { return end > begin; }
};

// Whether the word at `at` may stand inside a number, judged from its neighbours within `begin`..`end`.
bool mayStandInNumber(const std::vector<Word>& words, size_t at, size_t begin, size_t end) {
    const Word& word = words[at];
    if (isNumberWord(word) || word.key == "oh") return true;
    const bool scaleBefore = at > begin && isOneOf(words[at - 1], kScales);
    const bool scaleAfter = at + 1 < end && isOneOf(words[at + 1], kScales);
    const bool numberBefore = at > begin && isNumberWord(words[at - 1]);
    if (word.key == "and") return scaleBefore && at + 1 < end && isNumberWord(words[at + 1]);
    if (word.key == "a") return scaleAfter;
    return isOneOf(word, kTimeSuffixes) && numberBefore;
}

// The number that ends right before `end`, within its clause.
NumberSpan numberEndingAt(const std::vector<Word>& words, size_t end) {
    if (end == 0 || (!isNumberWord(words[end - 1]) && !isOneOf(words[end - 1], kTimeSuffixes))) return {};
    size_t begin = end;
    while (begin > 0 && mayStandInNumber(words, begin - 1, 0, end) &&
           (begin == end || !endsClause(words[begin - 1])))
        --begin;
    if (begin < end && isOneOf(words[begin], kTimeSuffixes)) return {};
    // "oh" opens no number: "oh five" is the exclamation and a number.
    while (begin < end && words[begin].key == "oh") ++begin;
    if (begin == end) return {};
    return {begin, end, saysOneNumber(words, begin, end)};
}

// The number that starts at `begin`, up to the end of its clause.
NumberSpan numberStartingAt(const std::vector<Word>& words, size_t begin) {
    if (begin >= words.size() || !isNumberWord(words[begin])) return {};
    size_t end = begin;
    while (end < words.size() && mayStandInNumber(words, end, begin, words.size())) {
        ++end;
        if (endsClause(words[end - 1]) || isOneOf(words[end - 1], kTimeSuffixes)) break;
    }
    // A time suffix that is no word of the number is left to what follows.
    return {begin, end, saysOneNumber(words, begin, end)};
}

bool isCalendarWord(const Word& word) {
    static constexpr std::array<std::string_view, 23> kNames{
        "monday",   "tuesday",   "wednesday", "thursday", "friday",   "saturday",  "sunday", "today",
        "tomorrow", "tonight",   "january",   "february", "march",    "april",     "june",   "july",
        "august",   "september", "october",   "november", "december", "yesterday", "weekend"};
    return isOneOf(word, kNames);
}

// A name: capitalised and not the pronoun "I" or one of its contractions.
bool isName(const Word& word) {
    if (word.text.empty() || word.text[0] < 'A' || word.text[0] > 'Z') return false;
    return !(word.key == "i" || word.key.starts_with("i'"));
}

// Whether the word after the cue replaces the word before it: both numbers or times, both days or
// months, or both names ("at 5 no wait 6", "Monday I mean Tuesday", "to John no wait Mary").
bool sameKind(const Word& before, const Word& lead) {
    if (isNumberWord(before) && isNumberWord(lead)) return true;
    if (isCalendarWord(before) && isCalendarWord(lead)) return true;
    return isName(before) && isName(lead) && !isCalendarWord(before) && !isCalendarWord(lead);
}

// Where the words replaced by the ones after the cue begin: the last word before the cue, or the whole
// number or time it ends ("at six thirty, make that seven"), replaced by a word of the same kind. The
// replacement must close the clause ("see you Tuesday, I mean Wednesday") or, with a cue that says no,
// interrupt a phrase that goes on ("we need three sorry I mean four chairs"); "I'm free on Friday, I mean
// Saturday works too" adds a thought and replaces nothing. A sentence end is not replaced by what starts
// the next one, and numbers that read as several ("room one two, make that three") leave the words as
// said.
std::optional<size_t> replacedLastWords(const std::vector<Word>& words, size_t cue, size_t cueLength,
                                        size_t after) {
    if (cue == 0) return std::nullopt;
    const Word& before = words[cue - 1];
    const Word& lead = words[after];
    if (endsSentence(before)) return std::nullopt;
    size_t begin = cue - 1;
    size_t leadEnd = after + 1;
    const NumberSpan old = numberEndingAt(words, cue);
    const NumberSpan fresh = numberStartingAt(words, after);
    if (old.found() && fresh.found()) {
        if (!old.one || !fresh.one) return std::nullopt;
        begin = old.begin;
        leadEnd = fresh.end;
    } else if (!sameKind(before, lead)) {
        return std::nullopt;
    }
    // A lead said earlier in the sentence restarts a phrase the search could not reach ("invite Anna
    // and Ben no sorry Anna and Chris"): taking only the last word would keep a doubled phrase.
    for (size_t j = begin; j-- > 0 && !endsSentence(words[j]);)
        if (words[j].key == lead.key) return std::nullopt;
    if (leadEnd == words.size() || endsClause(words[leadEnd - 1])) return begin;
    if (takesBack(words, cue, cueLength) && !endsClause(before)) return begin;
    return std::nullopt;
}

// Where a count said again with its unit and another count begins ("two pizzas no wait three pizzas",
// "twenty five minutes no wait thirty minutes").
std::optional<size_t> replacedCount(const std::vector<Word>& words, size_t cue, size_t cueLength,
                                    size_t after) {
    if (cue < 2 || after + 1 >= words.size()) return std::nullopt;
    const Word& unit = words[cue - 1];
    if (endsSentence(unit) || isNumberWord(unit) || isOneOf(unit, kTimeSuffixes)) return std::nullopt;
    const NumberSpan old = numberEndingAt(words, cue - 1);
    const NumberSpan fresh = numberStartingAt(words, after);
    if (!old.found() || !fresh.found() || !old.one || !fresh.one) return std::nullopt;
    if (endsClause(words[old.end - 1]) || fresh.end >= words.size() || endsClause(words[fresh.end - 1]) ||
        words[fresh.end].key != unit.key)
        return std::nullopt;
    if (fresh.end + 1 == words.size() || endsClause(words[fresh.end]) || takesBack(words, cue, cueLength))
        return old.begin;
    return std::nullopt;
}

std::vector<Word> splitWords(std::string_view transcript) {
    std::vector<Word> words;
    size_t start = std::string_view::npos;
    auto flush = [&](size_t end) {
        if (start == std::string_view::npos) return;
        auto word = transcript.substr(start, end - start);
        words.push_back({word, SelfCorrectionResolver::normalize(word)});
        start = std::string_view::npos;
    };
    for (size_t pos = 0; pos < transcript.size();) {
        size_t at = pos;
        if (text::isWhitespaceOrNewline(text::decodeUtf8(transcript, pos)))
            flush(at);
        else if (start == std::string_view::npos)
            start = at;
    }
    flush(transcript.size());
    return words;
}

} // namespace

std::string SelfCorrectionResolver::normalize(std::string_view word) {
    if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Most words are ASCII: the same rule without the round trip through UTF-16.
        std::string out;
        out.reserve(word.size());
        for (char c : word) {
            if (c >= 'A' && c <= 'Z')
                out += static_cast<char>(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'')
                out += c;
        }
        return out;
    }
    icu::UnicodeString lower =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())))
            .toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    bool previousKept = false;
    for (int32_t i = 0; i < lower.length();) {
        UChar32 c = lower.char32At(i);
        i += U16_LENGTH(c);
        int32_t mask = U_GET_GC_MASK(c);
        // A combining mark belongs to the character before it and goes or stays with it.
        bool keep = (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || c == U'\'' ||
                    ((mask & U_GC_M_MASK) != 0 && previousKept);
        if (keep) kept.append(c);
        previousKept = keep;
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

SelfCorrectionResolver::Resolution SelfCorrectionResolver::resolution(std::string_view transcript) {
    std::vector<Word> words = splitWords(transcript);
    if (words.empty()) return {std::string(transcript), false};

    for (size_t i = 0; i < words.size();) {
        auto cueLength = triggerMatch(words, i);
        if (!cueLength || !isCueHere(words, i, *cueLength)) {
            ++i;
            continue;
        }
        const size_t after = i + *cueLength;
        // Only a cue that says no withdraws the dictation ("no wait, never mind"); "I mean, never
        // mind" explains.
        if (takesBack(words, i, *cueLength) && isCancellation(words, after)) return {"", true};
        if (after == words.size()) {
            // An explicit cue that ends the dictation goes; the words before it stay, since nothing
            // says which of them it takes back. Other cues at the end are ordinary speech ("you know
            // what I mean").
            if (isExplicitEndCue(words, i, *cueLength)) words.resize(i);
            break;
        }
        // The cue corrects only when what follows restates what came before it: it restarts the
        // abandoned phrase, or replaces the last word with one of the same kind. Anything else is
        // ordinary speech ("can you make that happen", "I said no no no to that").
        std::optional<size_t> kept = restartBeforeCue(words, i, *cueLength, after);
        if (!kept) kept = replacedLastWords(words, i, *cueLength, after);
        if (!kept) kept = replacedCount(words, i, *cueLength, after);
        if (!kept) {
            ++i;
            continue;
        }
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(*kept),
                    words.begin() + static_cast<std::ptrdiff_t>(after));
        // Resume at the first word after the cue, so chains ("A no wait B no wait C") resolve too.
        i = *kept;
    }

    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ' ';
        out += word.text;
    }
    return {std::move(out), false};
}

std::string SelfCorrectionResolver::resolve(std::string_view transcript) {
    return resolution(transcript).text;
}

} // namespace talvora
