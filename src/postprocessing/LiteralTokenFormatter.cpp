#include "postprocessing/LiteralTokenFormatter.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>

#include <unordered_set>

namespace talvora {

namespace {

using WordSet = std::unordered_set<std::string_view>;

const WordSet& commandLeadIns() {
    static const WordSet kWords{"run",   "type", "use",  "enter",   "send",  "press",
                                "do",    "try",  "call", "execute", "open",  "start",
                                "write", "say",  "pick", "choose",  "select"};
    return kWords;
}

const WordSet& commandDenyList() {
    static const WordSet kWords{
        "a", "an", "and", "or", "the", "of", "to", "in", "on", "at", "is", "it", "bin", "usr", "var", "tmp",
        "etc", "opt", "home", "root", "library", "desktop", "documents", "downloads", "volumes",
        "applications", "users", "server", "client", "second", "seconds", "hour", "day", "week", "month",
        // Words of ordinary speech, never a command's name: "forward slash as the separator".
        "as", "by", "for", "from", "with", "into", "onto", "over", "under", "between", "per", "via", "than",
        "then", "but", "nor", "so", "if", "not", "no", "be", "are", "was", "were", "am", "been", "has",
        "have", "had", "do", "does", "did", "this", "that", "these", "those", "there", "here", "my", "your",
        "our", "their", "his", "her", "its", "we", "you", "they", "he", "she", "me", "us", "them", "him",
        "all", "any", "each", "every", "some", "both", "either", "neither", "one", "two", "up", "down", "out",
        "off", "can", "will", "would", "should", "could", "may", "might", "must", "also", "just", "only",
        "which", "what", "who", "when", "where", "why", "how", "minute", "minutes", "year", "years", "mile",
        "miles", "meter", "meters", "km", "kilometer", "kilometers", "gram", "grams", "kg", "liter", "liters",
        "unit", "slash"};
    return kWords;
}

const WordSet& mentionLeadIns() {
    static const WordSet kWords{"ping", "ask",     "tell", "message", "dm",    "cc",  "notify", "invite",
                                "tag",  "mention", "hey",  "hi",      "hello", "add", "send",   "loop"};
    return kWords;
}

const WordSet& mentionDenyList() {
    static const WordSet kWords{
        "noon", "midnight", "home", "work", "school", "lunch", "dinner", "breakfast", "night", "least",
        "most", "all", "once", "first", "last", "the", "a", "an", "some", "any", "this", "that", "it", "him",
        "her", "them", "us", "me", "you", "my", "your", "our", "their", "his",
        // A mention is a name: numbers, times and the words that follow "at" in ordinary speech are not
        // ("send at five o'clock", "invite at short notice").
        "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
        "fifteen", "twenty", "thirty", "forty", "fifty", "sixty", "half", "quarter", "dawn", "dusk",
        "sunrise", "sunset", "lunchtime", "bedtime", "teatime", "daybreak", "nightfall", "morning", "evening",
        "weekends", "christmas", "easter", "short", "long", "random", "times", "best", "worst", "latest",
        "earliest", "hand", "heart", "ease", "risk", "stake", "sea", "war", "peace", "rest", "play",
        "present", "large", "length", "speed", "scale", "cost", "odds", "fault", "will", "issue", "full",
        "high", "low", "top", "bottom", "end", "start", "beginning", "front", "back", "side", "door", "desk",
        "office", "table", "reception", "counter", "store", "shop", "station", "airport", "hotel", "church",
        "university", "college", "which", "what", "whatever", "every", "each", "no", "its", "these", "those",
        "another", "other", "such", "about", "around", "exactly", "precisely", "approximately", "roughly",
        "sharp", "intervals", "regular"};
    return kWords;
}

// Letter case is ignored for the keywords and the token only: the boundary classes are closed under
// case already, and closing them again costs about a millisecond per class to compile.
const Regex& slashCommandPattern() {
    static const Regex kPattern = Regex::compile("(?<![\\p{L}\\p{N}])(?i:(?:forward\\s+)?slash|/)\\s+"
                                                 "((?i:[A-Za-z][A-Za-z0-9_-]{1,39}))(?![\\p{L}\\p{N}_-])");
    return kPattern;
}

const Regex& spelledAtSignPattern() {
    static const Regex kPattern = Regex::compile("(?<![\\p{L}\\p{N}])(?i:at\\s+sign|at\\s+the\\s+rate)\\s+"
                                                 "((?i:[A-Za-z][A-Za-z0-9_.-]{1,30}))(?![\\p{L}\\p{N}_.-])");
    return kPattern;
}

const Regex& bareAtPattern() {
    static const Regex kPattern = Regex::compile(
        "(?<![\\p{L}\\p{N}])(?i:at)\\s+((?i:[A-Za-z][A-Za-z0-9_.-]{1,30}))(?![\\p{L}\\p{N}_.-])");
    return kPattern;
}

std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The start of the character that ends at `end` (> 0).
size_t previousCharacterStart(std::string_view s, size_t end) {
    size_t start = end - 1;
    size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t probe = start;
    text::decodeUtf8(s, probe);
    return probe == end ? start : end - 1; // a malformed byte counts alone
}

char32_t characterAt(std::string_view s, size_t start) { return text::decodeUtf8(s, start); }

// Letters and numbers make words; a combining mark stays with its letter.
bool isLiteralWordCharacter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string previousWord(std::string_view prefix) {
    size_t end = prefix.size();
    while (end > 0) {
        size_t start = previousCharacterStart(prefix, end);
        if (isLiteralWordCharacter(characterAt(prefix, start))) break;
        end = start;
    }
    size_t begin = end;
    while (begin > 0) {
        size_t start = previousCharacterStart(prefix, begin);
        if (!isLiteralWordCharacter(characterAt(prefix, start))) break;
        begin = start;
    }
    return text::lowercased(prefix.substr(begin, end - begin));
}

// Nothing but white space before the match, or a period followed only by spaces and tabs. A line
// break, question or exclamation mark does not open a sentence here.
bool isSentenceStart(std::string_view prefix) {
    size_t end = prefix.size();
    while (end > 0) {
        size_t start = previousCharacterStart(prefix, end);
        char32_t c = characterAt(prefix, start);
        if (!isHorizontalSpace(c)) {
            if (c == U'.') return true;
            break;
        }
        end = start;
    }
    while (end > 0) {
        size_t start = previousCharacterStart(prefix, end);
        if (!text::isWhitespaceOrNewline(characterAt(prefix, start))) return false;
        end = start;
    }
    return true;
}

// A mention token may end with the sentence's period ("tell at noon."): the deny list judges the
// word without it.
std::string_view withoutTrailingPeriods(std::string_view token) {
    while (!token.empty() && token.back() == '.') token.remove_suffix(1);
    return token;
}

} // namespace

std::string LiteralTokenFormatter::format(std::string_view text, AppWritingContext context) {
    switch (context) {
    case AppWritingContext::CodeOrTerminal: return applyMentions(applySlashCommands(text));
    case AppWritingContext::WorkChat:
    case AppWritingContext::CasualChat: return applyMentions(text);
    case AppWritingContext::Email:
    case AppWritingContext::Document:
    case AppWritingContext::Neutral: break;
    }
    return std::string(text);
}

std::string LiteralTokenFormatter::rewrite(std::string_view text, const Regex& pattern,
                                           const Transform& transform) {
    auto matches = pattern.allMatches(text);
    std::string out(text);
    // From the last match to the first, so a replacement never moves a match still to be handled and
    // the text before each match is still the original.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        auto token = match->group(1, text);
        if (!token) continue;
        std::string_view prefix = text.substr(0, match->range.begin);
        if (auto replacement = transform(*token, previousWord(prefix), isSentenceStart(prefix)))
            out.replace(match->range.begin, match->range.length(), *replacement);
    }
    return out;
}

std::string LiteralTokenFormatter::applySlashCommands(std::string_view text) {
    return rewrite(text, slashCommandPattern(),
                   [](std::string_view token, std::string_view previous,
                      bool sentenceStart) -> std::optional<std::string> {
                       if (commandDenyList().contains(asciiLowercased(token))) return std::nullopt;
                       if (!sentenceStart && !commandLeadIns().contains(previous)) return std::nullopt;
                       return std::string("/").append(token);
                   });
}

std::string LiteralTokenFormatter::applyMentions(std::string_view text) {
    std::string spelled =
        rewrite(text, spelledAtSignPattern(),
                [](std::string_view token, std::string_view, bool) -> std::optional<std::string> {
                    return std::string("@").append(token);
                });
    return rewrite(spelled, bareAtPattern(),
                   [](std::string_view token, std::string_view previous, bool) -> std::optional<std::string> {
                       if (mentionDenyList().contains(asciiLowercased(withoutTrailingPeriods(token))))
                           return std::nullopt;
                       if (!mentionLeadIns().contains(previous)) return std::nullopt;
                       return std::string("@").append(token);
                   });
}

} // namespace talvora
