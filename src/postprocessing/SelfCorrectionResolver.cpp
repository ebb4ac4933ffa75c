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

// Whether the words after a cue open with a cancellation; what follows it does not matter.
bool isCancellation(const std::vector<Word>& words, size_t at) {
    static const std::vector<Phrase> kCancellations = split(SelfCorrectionResolver::cancellations);
    return std::any_of(kCancellations.begin(), kCancellations.end(),
                       [&](const Phrase& phrase) { return startsWithPhrase(words, at, phrase); });
}

// Where the speaker restarts the abandoned phrase: the last use, among the five words before the
// cue, of the word that follows the cue. "I" is too common to mark a restart.
std::optional<size_t> restartBeforeCue(const std::vector<Word>& words, size_t cue, const Word& lead) {
    if (lead.key.empty() || lead.key == "i") return std::nullopt;
    size_t lowest = cue >= 5 ? cue - 5 : 0;
    for (size_t j = cue; j-- > lowest;)
        if (words[j].key == lead.key) return j;
    return std::nullopt;
}

bool isNumberWord(const Word& word) {
    static const std::array<std::string_view, 24> kNumbers{
        "zero",    "one",      "two",     "three",    "four",     "five",    "six",     "seven",
        "eight",   "nine",     "ten",     "eleven",   "twelve",   "thirteen", "fourteen", "fifteen",
        "sixteen", "seventeen", "eighteen", "nineteen", "twenty",  "thirty",  "hundred", "noon"};
    if (!word.key.empty() && word.key[0] >= '0' && word.key[0] <= '9') return true;
    return std::find(kNumbers.begin(), kNumbers.end(), word.key) != kNumbers.end();
}

bool isCalendarWord(const Word& word) {
    static const std::array<std::string_view, 23> kNames{
        "monday",  "tuesday",  "wednesday", "thursday", "friday",  "saturday", "sunday", "today",
        "tomorrow", "tonight", "january",   "february", "march",   "april",    "june",   "july",
        "august",  "september", "october",  "november", "december", "yesterday", "weekend"};
    return std::find(kNames.begin(), kNames.end(), word.key) != kNames.end();
}

// A name: capitalised and not the pronoun "I" or one of its contractions.
bool isName(const Word& word) {
    if (word.text.empty() || word.text[0] < 'A' || word.text[0] > 'Z') return false;
    return !(word.key == "i" || word.key.starts_with("i'"));
}

// Whether the word after the cue replaces the word before it: both numbers or times, both days or
// months, or both names ("at 5 no wait 6", "Monday I mean Tuesday", "to John no wait Mary"). A word
// that ends a sentence is not replaced by what starts the next one.
bool sameKind(const Word& before, const Word& lead) {
    char last = before.text.empty() ? '\0' : before.text.back();
    if (last == '.' || last == '?' || last == '!') return false;
    if (isNumberWord(before) && isNumberWord(lead)) return true;
    if (isCalendarWord(before) && isCalendarWord(lead)) return true;
    return isName(before) && isName(lead) && !isCalendarWord(before) && !isCalendarWord(lead);
}

// Cues that take back the word before them even when nothing follows ("call Anna scratch that").
bool correctsAtTheEnd(size_t cueLength, const std::vector<Word>& words, size_t at) {
    static const std::vector<Phrase> kExplicit = split(std::array<std::string_view, 3>{
        "no wait", "wait no", "scratch that"});
    return std::any_of(kExplicit.begin(), kExplicit.end(), [&](const Phrase& phrase) {
        return phrase.size() == cueLength && startsWithPhrase(words, at, phrase);
    });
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
        if (!cueLength) {
            ++i;
            continue;
        }
        size_t after = i + *cueLength;
        if (isCancellation(words, after)) return {"", true};
        if (after == words.size()) {
            // An explicit cue ends the dictation: only the word before it is taken back. Other cues
            // at the end are ordinary speech ("you know what I mean").
            if (correctsAtTheEnd(*cueLength, words, i)) {
                words.resize(i == 0 ? 0 : i - 1);
                break;
            }
            ++i;
            continue;
        }
        // The cue corrects only when what follows restates what came before it: it restarts the
        // abandoned phrase, or replaces the last word with one of the same kind. Anything else is
        // ordinary speech ("can you make that happen", "I said no no no to that").
        std::optional<size_t> restart = i == 0 ? std::nullopt : restartBeforeCue(words, i, words[after]);
        if (!restart && (i == 0 || !sameKind(words[i - 1], words[after]))) {
            ++i;
            continue;
        }
        size_t kept = restart ? *restart : i - 1;
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(kept),
                    words.begin() + static_cast<std::ptrdiff_t>(after));
        // Resume at the first word after the cue, so chains ("A no wait B no wait C") resolve too.
        i = kept;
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
