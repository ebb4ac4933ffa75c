#include "postprocessing/TranscriptTidier.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace talvora {

namespace {

// Word characters for every whole-word rule: letters, combining marks, numbers and the underscore.
constexpr std::string_view kNotAfterWord = "(?<![\\p{L}\\p{M}\\p{N}_])";
constexpr std::string_view kNotBeforeWord = "(?![\\p{L}\\p{M}\\p{N}_])";
// Nor before an apostrophe that joins a contraction, nor before a hyphen that joins the next word: "you"
// is no repeat of the "you" in "you've", nor "to" of the "to" in "to-do".
constexpr std::string_view kNotBeforeContraction =
    "(?![\\p{L}\\p{M}\\p{N}_]|['\u2019]\\p{L}|[-\u2010][\\p{L}\\p{N}])";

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

// The words of a stretch of text, lower-cased: runs of letters, digits, apostrophes and non-ASCII
// characters.
std::vector<std::string> plainWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
            c == '\'') {
            current += c;
        } else if (!current.empty()) {
            words.push_back(text::lowercased(current));
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(text::lowercased(current));
    return words;
}

// The words of the sentence before `end`, nearest first, at most `count` of them.
std::vector<std::string> wordsBefore(std::string_view text, size_t end, size_t count) {
    std::string_view sentence = text.substr(0, end);
    if (const size_t mark = sentence.find_last_of(".!?"); mark != std::string_view::npos)
        sentence.remove_prefix(mark + 1);
    std::vector<std::string> words = plainWords(sentence);
    std::reverse(words.begin(), words.end());
    if (words.size() > count) words.resize(count);
    return words;
}

// The words of the sentence from `start` on, at most `count` of them.
std::vector<std::string> wordsAfter(std::string_view text, size_t start, size_t count) {
    std::string_view sentence = text.substr(start);
    if (const size_t mark = sentence.find_first_of(".!?"); mark != std::string_view::npos)
        sentence = sentence.substr(0, mark);
    std::vector<std::string> words = plainWords(sentence);
    if (words.size() > count) words.resize(count);
    return words;
}

template <size_t N> bool isAmong(std::string_view word, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Words of one to three letters that a speaker may say in full before breaking off.
bool isShortWholeWord(std::string_view word) {
    static constexpr std::array<std::string_view, 74> kWords{
        "no",  "so",  "go",  "do",  "be",  "we",  "he",  "me",  "us",  "it",  "to",  "in",  "on",
        "at",  "up",  "is",  "as",  "or",  "of",  "by",  "an",  "my",  "oh",  "ok",  "yes", "not",
        "all", "any", "one", "two", "now", "how", "who", "why", "you", "she", "her", "him", "his",
        "our", "out", "but", "and", "for", "the", "can", "did", "was", "are", "had", "has", "get",
        "got", "see", "say", "let", "may", "way", "day", "new", "old", "off", "too", "ten", "six",
        "few", "own", "try", "use", "put", "set", "yet", "nor", "ago"};
    return isAmong(word, kWords);
}

// Whether a word at `at` starts a sentence: at the start of the text or after a sentence's end mark
// (with its closing quotes or brackets) and white space, with or without opening quotes or brackets
// before it. An opening mark inside a sentence opens a title, a name or a quotation within it.
bool opensSentence(std::string_view text, size_t at) {
    std::string_view before = text.substr(0, at);
    auto dropLast = [&](std::string_view marks) {
        bool dropped = false;
        while (!before.empty() && marks.find(before.back()) != std::string_view::npos) {
            before.remove_suffix(1);
            dropped = true;
        }
        return dropped;
    };
    dropLast("\"'([");
    while (before.ends_with("\u201C") || before.ends_with("\u2018")) before.remove_suffix(3);
    if (before.empty()) return true;
    if (!dropLast(" \t\n\r")) return false;
    while (before.ends_with("\u201D") || before.ends_with("\u2019")) before.remove_suffix(3);
    dropLast("\"')]");
    return before.ends_with("\u2026") ||
           (!before.empty() && std::string_view(".!?").find(before.back()) != std::string_view::npos);
}

bool isSubjectPronoun(std::string_view word) {
    static constexpr std::array<std::string_view, 25> kWords{
        "i",      "you",   "we",    "they",  "he",     "she",    "it",    "i'm",     "i've",
        "i'd",    "we're", "we've", "we'd",  "you're", "you've", "you'd", "they're", "they've",
        "they'd", "he's",  "he'd",  "she's", "she'd",  "i'll",   "we'll"};
    return isAmong(word, kWords);
}

bool isDeterminer(std::string_view word) {
    static constexpr std::array<std::string_view, 15> kWords{"the",   "a",     "an",  "this", "that",
                                                             "these", "those", "his", "her",  "my",
                                                             "your",  "their", "our", "its",  "some"};
    return isAmong(word, kWords);
}

bool isPreposition(std::string_view word) {
    static constexpr std::array<std::string_view, 26> kWords{
        "of",    "in",      "on",     "at",     "from",   "with",    "for",   "by",     "to",
        "about", "into",    "onto",   "over",   "under",  "near",    "after", "before", "between",
        "among", "through", "across", "around", "behind", "without", "like",  "against"};
    return isAmong(word, kWords);
}

bool isBe(std::string_view word) {
    static constexpr std::array<std::string_view, 5> kWords{"am", "is", "are", "was", "were"};
    return isAmong(word, kWords);
}

bool isModalOrDo(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kWords{
        "can", "could", "will", "would", "shall", "should", "may", "might", "must", "do", "does", "did"};
    return isAmong(word, kWords);
}

// An auxiliary in any of its forms, negated ones too: before a subject it asks a question or inverts.
bool isAuxiliary(std::string_view word) {
    static constexpr std::array<std::string_view, 3> kHave{"have", "has", "had"};
    return isBe(word) || isModalOrDo(word) || isAmong(word, kHave) || word.ends_with("n't");
}

// Words that ask a question or open a clause standing for a thing, a place or a person.
bool isWhWord(std::string_view word) {
    static constexpr std::array<std::string_view, 15> kWords{
        "what", "where",    "who",     "whom",     "whose",     "which",    "why",    "how",
        "when", "whatever", "whoever", "wherever", "whichever", "whenever", "however"};
    return isAmong(word, kWords);
}

// Words that join clauses: a subject after one starts afresh.
bool joinsClauses(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kWords{
        "and", "but", "or", "nor", "so", "because", "since", "then", "while", "although", "though", "unless"};
    return isAmong(word, kWords);
}

// Verbs after which "that" opens what was thought or said, never a relative clause.
bool reportsThought(std::string_view word) {
    static constexpr std::array<std::string_view, 22> kWords{
        "think",   "thought", "know",    "knew", "said",  "say",  "says", "believe",
        "hope",    "guess",   "suppose", "mean", "meant", "feel", "felt", "sure",
        "realise", "realize", "told",    "tell", "wish",  "bet"};
    return isAmong(word, kWords);
}

// Words that open a clause or a question: a verb right after one has no subject before it.
bool opensClauseOrQuestion(std::string_view word) {
    static constexpr std::array<std::string_view, 22> kWords{
        "and",    "but",   "or",   "nor",  "so",      "if",    "that", "when", "because", "since", "while",
        "unless", "until", "then", "than", "whether", "where", "why",  "how",  "what",    "who",   "which"};
    return isAmong(word, kWords);
}

// Words after which a pronoun starts a clause as its subject: there "you you" and "it it" are a stutter.
bool opensSubject(std::string_view word) {
    static constexpr std::array<std::string_view, 42> kWords{
        "and",   "but",     "or",     "so",      "if",   "that",    "when",  "because", "since",
        "while", "unless",  "until",  "then",    "than", "whether", "where", "can",     "could",
        "will",  "would",   "should", "shall",   "may",  "might",   "must",  "do",      "does",
        "did",   "are",     "were",   "have",    "has",  "had",     "don't", "didn't",  "think",
        "guess", "believe", "hope",   "suppose", "wish", "is"};
    return isAmong(word, kWords);
}

// A word that can only be a function word: before a noun, a pronoun's place or a clause, never at the
// end of a phrase.
bool isFunctionWord(std::string_view word) {
    return isDeterminer(word) || isPreposition(word) || opensClauseOrQuestion(word) || isSubjectPronoun(word);
}

// Whether a pronoun before the repeat can end a clause, so that the repeat opens the next one: after an
// inversion ("so do I I believe it", "neither can we we tried"), a comparison ("taller than I I think"),
// a question complete without a verb ("where are we we need a map") or a tag ("it works doesn't it it
// always has").
bool pronounEndsClause(const std::vector<std::string>& before) {
    static constexpr std::array<std::string_view, 5> kInversions{"so", "neither", "nor", "than", "as"};
    if (before.empty()) return false;
    const std::string_view previous = before[0];
    if (previous == "than" || previous == "as") return true;
    if (!isAuxiliary(previous) || before.size() < 2) return false;
    const std::string_view earlier = before[1];
    if (isAmong(earlier, kInversions)) return true;
    if (isBe(previous) && isWhWord(earlier)) return true;
    return previous.ends_with("n't") && !opensClauseOrQuestion(earlier) && !isSubjectPronoun(earlier) &&
           !isAuxiliary(earlier);
}

// A verb that takes the object pronoun after it, in the forms that also serve as auxiliaries: after a
// subject ("when we did it", "they really do it") it is the verb, and its object may end the clause.
bool isDoOrHave(std::string_view word) {
    static constexpr std::array<std::string_view, 9> kWords{"do",  "does",  "did",    "have",   "has",
                                                            "had", "don't", "didn't", "doesn't"};
    return isAmong(word, kWords);
}

// Whether an object pronoun ("you", "it", "this") ends the clause before the repeat, so the repeat opens
// the next one: "if we can't fix it it ain't broke", "when we did it it worked", "about them or you you
// talk". After a word that opens a clause, a question or a subject, the pronoun is the subject and the
// repeat a stutter: "and you you should", "did it it work", "I think it it works".
bool objectEndsClause(const std::vector<std::string>& before) {
    static constexpr std::array<std::string_view, 5> kObjects{"me", "him", "her", "us", "them"};
    if (before.empty()) return false;
    const std::string_view previous = before[0];
    const std::string_view earlier = before.size() > 1 ? std::string_view(before[1]) : std::string_view();
    if (!opensSubject(previous)) return true;
    // "did" after its subject is the verb of "we did it"; first in a clause it asks "did it work".
    if (isDoOrHave(previous))
        return !earlier.empty() && !opensClauseOrQuestion(earlier) && !opensSubject(earlier);
    // A pronoun joined to an object: "about them or you".
    if (previous == "and" || previous == "or" || previous == "nor") return isAmong(earlier, kObjects);
    return false;
}

// Whether the relative word at `at` (of the words before a repeat, nearest first) is the subject of its
// own clause: it follows a noun and what comes right after it is no subject, so it is a verb ("the kids
// who live next door", "the book that sits on my desk"). Such a clause is whole before the sentence goes
// on ("... are at at risk"): it leaves no preposition behind and no form of "be" ends it. A question
// ("who did you ask") or a clause with a subject of its own ("the shop that we like") is not one.
bool opensSubjectRelative(const std::vector<std::string>& before, size_t at) {
    const std::string_view word = before[at];
    if (word != "who" && word != "which" && word != "that") return false;
    if (at == 0 || at + 1 >= before.size()) return false;
    // Pronouns that stand for someone as a subject: "who one is", "the man who everyone knows".
    static constexpr std::array<std::string_view, 10> kIndefiniteSubjects{
        "one", "someone", "somebody", "everyone", "everybody", "anyone", "anybody", "nobody", "there", "what"};
    static constexpr std::array<std::string_view, 3> kBe{"be", "been", "being"};
    const std::string_view head = before[at + 1];
    const std::string_view next = before[at - 1];
    if (isFunctionWord(head) || isAuxiliary(head) || isAmong(head, kBe) || reportsThought(head) ||
        opensSubject(head) || isWhWord(head))
        return false;
    return !isSubjectPronoun(next) && !isDeterminer(next) && !isAuxiliary(next) && !isWhWord(next) &&
           !isPreposition(next) && !isAmong(next, kIndefiniteSubjects);
}

// Whether a noun phrase ends at `at` with a subject after it: "the way [it] was", "the drawer [I] keep
// the spoons in" (a relative clause without its relative word). A determiner within two words before
// the noun marks it as one.
bool nounBeforeSubject(const std::vector<std::string>& before, size_t at) {
    if (at + 1 >= before.size()) return false;
    const std::string_view noun = before[at + 1];
    if (isFunctionWord(noun) || isAuxiliary(noun) || reportsThought(noun) || opensSubject(noun)) return false;
    // "that" opening a clause of its own is no determiner: "the team that won the cup".
    for (size_t j = at + 2; j < before.size() && j <= at + 3; ++j)
        if (isDeterminer(before[j]) && !opensSubjectRelative(before, j)) return true;
    return false;
}

// Whether a preposition before the repeat can end a clause that left it behind, so the repeat opens a
// phrase of its own: after a relative clause ("the drawer I keep the spoons in", "the shop that we
// shopped at"), in a question or a clause with a word that stands for its object ("who are you waiting
// for", "what it's made of"), an infinitive after a noun ("someone to talk to", "a pen to write with"),
// or a passive ("he was laughed at"). A clause with no such place has its preposition's object still to
// come: "I went to to the store" is a stutter.
bool clauseLeftPrepositionBehind(const std::vector<std::string>& before, std::string_view preposition) {
    static constexpr std::array<std::string_view, 5> kRelatives{"that", "which", "who", "whom", "where"};
    static constexpr std::array<std::string_view, 13> kIndefinites{
        "someone", "somebody", "something", "somewhere",  "anyone", "anybody", "anything",
        "nobody",  "nothing",  "everyone",  "everything", "one",    "nowhere"};
    static constexpr std::array<std::string_view, 6> kGetOrBe{"is", "was", "are", "were", "be", "been"};
    static constexpr std::array<std::string_view, 2> kGet{"got", "get"};
    if (before.empty()) return false;
    // A passive: "was laughed at", "got paid for" ("was excited to" is an infinitive's).
    if (preposition != "to" && before.size() >= 2 &&
        (before[0].ends_with("ed") || before[0].ends_with("en")) &&
        (isAmong(std::string_view(before[1]), kGetOrBe) || isAmong(std::string_view(before[1]), kGet)))
        return true;
    for (size_t i = 0; i < before.size(); ++i) {
        const std::string_view word = before[i];
        // Not "what" of an exclamation: "what a nice name for for a place".
        const bool exclamation = i > 0 && word == "what" && (before[i - 1] == "a" || before[i - 1] == "an");
        if (opensSubjectRelative(before, i)) continue;
        if (i > 0 && isWhWord(word) && word != "why" && word != "how" && word != "when" && !exclamation)
            return true;
        if (word == "that") {
            // A relative "that" follows its noun; after a verb of thinking it opens what was thought.
            if (i + 1 < before.size() && !reportsThought(before[i + 1]) &&
                !opensClauseOrQuestion(before[i + 1]))
                return true;
            return false;
        }
        if (joinsClauses(word)) return false;
        // An infinitive after a noun: the noun is the object the preposition left behind.
        if (word == "to" && i >= 1 && i <= 2 && i + 1 < before.size()) {
            const std::string_view head = before[i + 1];
            if (isAmong(head, kIndefinites)) return true;
            if (i + 2 < before.size() && isDeterminer(before[i + 2]) && !isFunctionWord(head)) return true;
        }
        if (isSubjectPronoun(word) && nounBeforeSubject(before, i)) return true;
        if (i + 1 < before.size() && isSubjectPronoun(word) &&
            isAmong(std::string_view(before[i + 1]), kRelatives))
            return true;
    }
    return false;
}

// Words after which "to" marks an infinitive, never a stranded preposition: "the thing you have to to do"
// is a stutter.
bool takesInfinitive(std::string_view word) {
    static constexpr std::array<std::string_view, 20> kWords{
        "have", "has",  "had", "need",   "needs", "want", "wants",   "going", "got",   "ought",
        "used", "able", "try", "trying", "tried", "like", "decided", "seem",  "seems", "seemed"};
    return isAmong(word, kWords);
}

// Whether the words before a repeated form of "be" leave a clause that the first one ends, so the second
// is the verb of the sentence: "what it is is a start", "where the old station was was never clear",
// "the way it was was better", "all that is is good". A plain subject ("the plan is is good", "I think
// it is is fine") leaves none.
bool clauseEndsWithBe(const std::vector<std::string>& before, bool reachedStart) {
    static constexpr std::array<std::string_view, 10> kClauseHeads{
        "all", "as", "than", "if", "whether", "everything", "anything", "nothing", "something", "whatever"};
    for (size_t i = 0; i < before.size(); ++i) {
        const std::string_view word = before[i];
        if (opensSubjectRelative(before, i)) continue;
        // "all" heads a clause with its subject after it ("all it was was"), not a noun ("all night").
        if (word == "all" && i > 0 && !isSubjectPronoun(before[i - 1]) && before[i - 1] != "that") continue;
        if (isWhWord(word) || isAmong(word, kClauseHeads)) return i > 0;
        if (word == "that") return i + 1 >= before.size() || !reportsThought(before[i + 1]);
        // A verb of thinking before the subject reports it ("I think the bus is is late"); right before
        // the repeat it is the clause's own verb ("what the manager said was was fair").
        if (joinsClauses(word) || (i > 0 && reportsThought(word))) return false;
        if ((isSubjectPronoun(word) || isDeterminer(word)) && nounBeforeSubject(before, i)) return true;
    }
    // A subject too long to read through: keep the words.
    return !reachedStart;
}

// Labels that a letter follows: "plan a", "vitamin a", "grade a".
bool takesLetter(std::string_view word) {
    static constexpr std::array<std::string_view, 30> kWords{
        "an",       "plan",  "grade",    "type",   "vitamin",  "option", "class",   "section",
        "part",     "group", "row",      "column", "item",     "point",  "exhibit", "level",
        "size",     "team",  "figure",   "gate",   "platform", "block",  "wing",    "floor",
        "building", "tier",  "category", "side",   "letter",   "track"};
    return isAmong(word, kWords);
}

// Words after which the next word is quoted rather than used: "the words and and or", "the letter a a".
bool introducesMention(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kWords{"word",     "words",     "term",    "terms",
                                                             "called",   "named",     "keyword", "keywords",
                                                             "operator", "operators", "spelled", "letters"};
    return isAmong(word, kWords);
}

bool startsWithCapital(std::string_view run) {
    return !run.empty() && std::isupper(static_cast<unsigned char>(run[0]));
}

bool inCapitals(std::string_view run) {
    size_t letters = 0;
    for (char c : run) {
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        if (!std::isupper(static_cast<unsigned char>(c))) return false;
        ++letters;
    }
    return letters >= 2;
}

// Whether the letter case of the repeats tells a name or a quoted word from the word itself: "Will will
// join us", "the words AND and OR", "she got an A a week ago", "the The concert". A capital that only
// starts a sentence tells nothing.
bool caseTellsWordsApart(std::string_view text, size_t at, const std::vector<std::string_view>& repeats) {
    const std::string_view first = repeats.front();
    for (size_t i = 1; i < repeats.size(); ++i) {
        const std::string_view other = repeats[i];
        if (inCapitals(first) && !inCapitals(other)) return true;
        if (!startsWithCapital(first) && startsWithCapital(other)) return true;
        if (startsWithCapital(first) && !startsWithCapital(other) && first != "I" && !opensSentence(text, at))
            return true;
    }
    return false;
}

// Whether the word at `at` is joined to the one before by a hyphen: "to" in "lean-to to store wood" is
// no repeat of the "to" after it.
bool joinedToTheWordBefore(std::string_view text, size_t at) {
    std::string_view before = text.substr(0, at);
    if (before.ends_with("-")) {
        before.remove_suffix(1);
    } else if (before.ends_with("\u2010")) {
        before.remove_suffix(std::string_view("\u2010").size());
    } else {
        return false;
    }
    return !before.empty() && std::isalnum(static_cast<unsigned char>(before.back()));
}

// Compounds that open with one of the safe words, written with a hyphen ("to-do", "at-risk") or, by a
// speech analyser, without one: before them, the same word said once more is a word of its own. A
// compound that qualifies a noun ("at-risk schools", "in-house teams") is one only with its noun after
// it: "are at at risk" has no place for it, and the repeat is a stutter. `following` holds the words
// after the repeat, the compound's second word first.
bool opensCompound(std::string_view word, const std::vector<std::string>& following) {
    struct Compound {
        std::string_view first;
        std::string_view second;
        bool qualifiesNoun;
    };
    static constexpr std::array<Compound, 9> kCompounds{{
        {"to", "do", false},
        {"to", "dos", false},
        {"at", "risk", true},
        {"in", "house", true},
        {"in", "depth", true},
        {"in", "person", true},
        {"in", "law", false},
        {"in", "laws", false},
        {"for", "profit", true},
    }};
    if (following.empty()) return false;
    for (const Compound& compound : kCompounds) {
        if (compound.first != word || compound.second != following[0]) continue;
        if (!compound.qualifiesNoun) return true;
        return following.size() > 1 && !isFunctionWord(following[1]) && !isAuxiliary(following[1]);
    }
    return false;
}

// Prepositions that never end a phrase as an adverb or a particle: said twice with nothing after them in
// the sentence, the second has no object and nothing to belong to ("who did you give the keys to to?").
// "in" does end one ("the account I logged in in."), and so does "to" after "come" (woke).
bool neverEndsAPhrase(std::string_view preposition) {
    static constexpr std::array<std::string_view, 5> kWords{"at", "for", "of", "to", "with"};
    return isAmong(preposition, kWords);
}

// Whether the single letters right after a filler, or right before it, spell it: "called um, u m",
// "spelled u-h uh". Letters stand apart by white space, hyphens, periods or commas.
bool spelledBeside(std::string_view text, const Regex::Range& filler) {
    const std::string word = text::lowercased(text.substr(filler.begin, filler.length()));
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '-' || c == '.' || c == ','; };
    auto letterAt = [&](size_t at) -> std::optional<char> {
        // A single letter with a separator or the text's end on both sides.
        if (at >= text.size() || !std::isalpha(static_cast<unsigned char>(text[at]))) return std::nullopt;
        const bool openBefore = at == 0 || isSeparator(text[at - 1]);
        const bool openAfter = at + 1 >= text.size() || isSeparator(text[at + 1]) ||
                               std::string_view("!?;:").find(text[at + 1]) != std::string_view::npos;
        if (!openBefore || !openAfter) return std::nullopt;
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    };
    // After the filler.
    size_t at = filler.end;
    bool spelled = true;
    for (char expected : word) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        const std::optional<char> letter = letterAt(at);
        if (!letter || *letter != expected) {
            spelled = false;
            break;
        }
        ++at;
    }
    if (spelled) return true;
    // Before it.
    size_t end = filler.begin;
    for (size_t k = word.size(); k-- > 0;) {
        while (end > 0 && isSeparator(text[end - 1])) --end;
        if (end == 0) return false;
        const std::optional<char> letter = letterAt(end - 1);
        if (!letter || *letter != word[k]) return false;
        --end;
    }
    return true;
}

// Whether a filler is named rather than said: the whole of a quotation ('she wrote "uh" on the board',
// 'the word "um"', with a mark of its own inside the quotes or not), or spelled out beside it ("a band
// called um, u m"). Without such a sign a filler after "called" or "the word" is the speaker's
// hesitation: "my first pet was called um biscuit".
bool isMentionedFiller(std::string_view text, const Regex::Range& filler) {
    const std::string_view opening = text.substr(0, filler.begin);
    if (spelledBeside(text, filler)) return true;
    std::string_view closing = text.substr(filler.end);
    while (!closing.empty() && std::string_view(",.!?").find(closing.front()) != std::string_view::npos)
        closing.remove_prefix(1);
    if (closing.starts_with("\u2026")) closing.remove_prefix(std::string_view("\u2026").size());
    const std::pair<std::string_view, std::string_view> kQuotes[] = {
        {"\"", "\""}, {"'", "'"}, {"\u201C", "\u201D"}, {"\u2018", "\u2019"}, {"\u00AB", "\u00BB"}};
    for (const auto& [open, close] : kQuotes)
        if (opening.ends_with(open) && closing.starts_with(close)) return true;
    return false;
}

// Whether an immediate repeat of a short function word can only be a stutter: the second word adds
// nothing to any reading of the sentence. Wherever a reading gives each word work of its own, the words
// stay; a missed stutter costs the user one edit, a lost word their trust.
bool readsOnlyAsStutter(std::string_view text, const Regex::Match& match, std::string_view word) {
    constexpr size_t kLookBack = 12;
    const std::vector<std::string_view> repeats = nonWhitespaceRuns(match.text(text));
    if (caseTellsWordsApart(text, match.range.begin, repeats)) return false;
    const std::string folded = caseFolded(word);
    const std::vector<std::string> before = wordsBefore(text, match.range.begin, kLookBack);
    const bool reachedStart = before.size() < kLookBack;
    const std::string_view previous = before.empty() ? std::string_view() : std::string_view(before[0]);
    const std::vector<std::string> next = wordsAfter(text, match.range.end, 2);
    const std::string_view following = next.empty() ? std::string_view() : std::string_view(next[0]);
    if (introducesMention(previous)) return false;
    // After an article, a word other than an article is named, not used: "the and and the or".
    if ((previous == "the" || previous == "a" || previous == "an") && folded != "the" && folded != "a" &&
        folded != "an")
        return false;

    // An article, or a conjunction, twice: nothing for the first one to belong to.
    if (folded == "the" || folded == "an" || folded == "and" || folded == "or" || folded == "but")
        return true;
    // Except for a letter: "plan a a week ago".
    if (folded == "a") return !takesLetter(previous);
    if (folded == "i" || folded == "we" || folded == "they" || folded == "he" || folded == "she")
        return !pronounEndsClause(before);
    // Nothing after the repeat: no clause for it to open.
    if (folded == "you" || folded == "it" || folded == "this")
        return following.empty() || !(objectEndsClause(before) || pronounEndsClause(before));
    if (folded == "that") {
        // First in a sentence, a conjunction then a demonstrative: "That that worked surprised us".
        // Inside one, a demonstrative then a subject has no reading: "I think that that we agree".
        if (before.empty() || following.empty()) return false;
        return isSubjectPronoun(following);
    }
    if (isBe(folded)) return !clauseEndsWithBe(before, reachedStart);
    if (folded == "will") {
        // The modal said twice after its subject ("we will will go") or before one ("will will you
        // come"); elsewhere the first may be a name or the noun: "luckily will will bring the cake",
        // "the will will be read", and at a sentence's end "I know will will".
        return isSubjectPronoun(previous) || isSubjectPronoun(following);
    }
    if (folded == "to" && takesInfinitive(previous)) return true;
    // The second word may open a compound that a speech analyser writes without its hyphen: "back to to
    // do", "teach at at risk schools".
    if (opensCompound(folded, next)) return false;
    // A preposition twice at the end of a sentence is judged as inside one: "the account I logged in in."
    // is a particle and the preposition it leaves behind.
    if (folded == "in") {
        // "in" also ends a phrase as an adverb ("the fever sets in", "he turned the form in", "put it in"):
        // it is a stutter only after a word that cannot come before it that way.
        const bool mayBeObject =
            previous == "it" || previous == "you" || previous == "this" || previous == "that";
        return previous.empty() || isModalOrDo(previous) || (isFunctionWord(previous) && !mayBeObject);
    }
    // "came to": woke.
    if (folded == "to" && (previous == "came" || previous == "come" || previous == "comes")) return false;
    // The sentence ends with the repeat: a preposition the clause left behind, then one with nothing to
    // govern.
    if (following.empty() && neverEndsAPhrase(folded)) return true;
    return !clauseLeftPrepositionBehind(before, folded);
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
        // As a filler is written: in lower case, or with a capital at the start of a sentence. In
        // capitals it is an acronym ("UM", "ERM").
        std::string alternatives;
        for (auto word : words) {
            std::string capitalised(word);
            capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
            for (const std::string& form : {std::string(word), capitalised})
                alternatives += (alternatives.empty() ? "" : "|") + Regex::escape(form);
        }
        // A filler joined to a word by a hyphen is part of that word ("uh-oh", "uh-huh"), and so is "uh"
        // before "huh" or "oh": "uh huh, that works" says yes, "uh oh" says something went wrong.
        return Regex::compile(
            "(?<![\\p{L}\\p{M}\\p{N}_]|\\p{L}-)(?:" + alternatives +
            ")(?![\\p{L}\\p{M}\\p{N}_]|-\\p{L}|(?<=[uU]h)\\s+(?i:huh|oh)(?![\\p{L}\\p{M}\\p{N}_]|-\\p{L}))");
    }();
    auto matches = kFillers.allMatches(text);
    if (matches.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (const auto& match : matches) {
        // A capital is a sentence start only at the start of the text, after a sentence's end mark or
        // an opening quote; elsewhere it is a name ("the Um family").
        if (std::isupper(static_cast<unsigned char>(text[match.range.begin])) &&
            !opensSentence(text, match.range.begin))
            continue;
        if (isMentionedFiller(text, match.range)) continue;
        out.append(text.substr(copied, match.range.begin - copied));
        copied = match.range.end;
        // Right after an opening quote or bracket, the comma and space after the filler go with it.
        const std::string_view kept = std::string_view(out);
        if (kept.ends_with('"') || kept.ends_with('(') || kept.ends_with('[') || kept.ends_with("\u201C")) {
            while (copied < text.size() && text[copied] == ' ') ++copied;
            if (copied < text.size() && text[copied] == ',') ++copied;
            while (copied < text.size() && text[copied] == ' ') ++copied;
        }
    }
    out.append(text.substr(copied));
    return out;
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
        if (!kSafe.contains(caseFolded(word)) || joinedToTheWordBefore(text, match.range.begin) ||
            !readsOnlyAsStutter(text, match, word))
            continue;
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
        Regex::compile(std::string(kNotAfterWord) + "([\\p{L}]{1,3})([-–—])\\s+" + ignoringCase("\\1") +
                       "([\\p{L}\\p{M}]+)" + std::string(kNotBeforeWord));
    auto matches = kStutter.allMatches(text);
    std::string out;
    size_t copied = 0;
    for (const auto& match : matches) {
        // A whole word before a dash is said in full and broken off ("I said no— nobody came"); a cut-off
        // word has a hyphen ("no- nobody") or is no word ("th— the").
        const std::string_view fragment = *match.group(1, text);
        if (*match.group(2, text) != "-" && isShortWholeWord(text::lowercased(fragment))) continue;
        out.append(text.substr(copied, match.range.begin - copied));
        out.append(fragment);
        out.append(*match.group(3, text));
        copied = match.range.end;
    }
    out.append(text.substr(copied));
    return out;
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
        // A mark that starts a word stays apart from the word before it ("with .NET", "the .env file").
        {Regex::compile("(?<!\\s)\\s++([,.;:!?])(?![\\p{L}\\p{N}_])"), "$1"},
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
