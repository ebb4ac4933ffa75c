#include "postprocessing/LiteralTokenFormatter.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>

#include <unordered_set>
#include <vector>

namespace talvora {

namespace {

using WordSet = std::unordered_set<std::string_view>;

// Words that may stand before a command said with "slash" ("try slash a1"): there a token shaped like
// no word ("my_tool", "a1") is a command.
const WordSet& commandLeadIns() {
    static const WordSet kWords{"run",   "type", "use",  "enter",   "send",  "press",
                                "do",    "try",  "call", "execute", "open",  "start",
                                "write", "say",  "pick", "choose",  "select"};
    return kWords;
}

// The verbs that take a command and nothing an ordinary sentence puts after "slash": "write slash
// poetry", "try slash fiction", "open slash closed" and "start slash stop" are ordinary speech.
const WordSet& commandVerbs() {
    static const WordSet kWords{"run", "type", "execute"};
    return kWords;
}

// Words before "run" or "type" that make it a noun: "what type slash kind", "a run slash walk".
const WordSet& nounMarkers() {
    static const WordSet kWords{"a",    "an",    "the", "this",  "that", "these", "those",  "what", "which",
                                "each", "every", "any", "some",  "no",   "one",   "my",     "your", "his",
                                "her",  "its",   "our", "their", "same", "other", "another"};
    return kWords;
}

const WordSet& commandDenyList() {
    static const WordSet kWords{
        "a", "an", "and", "or", "the", "of", "to", "in", "on", "at", "is", "it", "bin", "usr", "var", "tmp",
        "etc", "opt", "home", "root", "library", "desktop", "documents", "downloads", "volumes",
        "applications", "users", "server", "client", "second", "seconds", "hour", "day", "week", "month",
        "minute", "minutes", "year", "years", "mile", "miles", "meter", "meters", "km", "kilometer",
        "kilometers", "gram", "grams", "kg", "liter", "liters", "unit", "slash",
        // Words that name the mark itself ("press the slash key") or such commands ("use slash commands").
        "key", "keys", "button", "character", "symbol", "command", "commands"};
    return kWords;
}

// The closed classes of English: words that are never a command's or a person's name, whatever follows
// them ("press slash again", "use slash instead", "send at once"). Open classes cannot be listed; a
// token must read as a name for its own reasons (see readsAsMention).
const WordSet& closedClassWords() {
    static const WordSet kWords{
        // Prepositions and conjunctions.
        "about", "above", "across", "after", "against", "along", "amid", "among", "around", "as", "at",
        "before", "behind", "below", "beneath", "beside", "besides", "between", "beyond", "by", "despite",
        "down", "during", "except", "for", "from", "in", "inside", "into", "like", "near", "of", "off", "on",
        "onto", "out", "outside", "over", "past", "per", "since", "than", "through", "throughout", "till",
        "to", "toward", "towards", "under", "underneath", "unlike", "until", "up", "upon", "via", "with",
        "within", "without", "and", "but", "or", "nor", "so", "yet", "because", "although", "though", "while",
        "whereas", "unless", "whether", "if",
        // Determiners and pronouns.
        "a", "an", "the", "this", "that", "these", "those", "my", "your", "his", "her", "its", "our", "their",
        "mine", "yours", "ours", "theirs", "me", "you", "him", "us", "them", "i", "he", "she", "it", "we",
        "they", "myself", "yourself", "itself", "ourselves", "themselves", "himself", "herself", "some",
        "any", "no", "every", "each", "either", "neither", "all", "both", "few", "many", "much", "more",
        "most", "less", "least", "several", "enough", "other", "another", "such", "what", "which", "who",
        "whom", "whose", "whatever", "whichever", "whoever",
        // Helping verbs.
        "am", "is", "are", "was", "were", "be", "been", "being", "have", "has", "had", "do", "does", "did",
        "can", "could", "will", "would", "shall", "should", "may", "might", "must",
        // Adverbs of time, place, degree and manner that stand alone.
        "again", "twice", "thrice", "once", "instead", "too", "also", "here", "there", "now", "then", "later",
        "soon", "still", "ever", "never", "always", "often", "sometimes", "usually", "already", "almost",
        "just", "only", "even", "really", "very", "quite", "rather", "perhaps", "maybe", "anyway",
        "otherwise", "else", "therefore", "thus", "however", "meanwhile", "afterwards", "together", "apart",
        "alone", "aside", "ahead", "not", "how", "when", "where", "why", "well", "first",
        // Numbers and answers.
        "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
        "twenty", "hundred", "thousand", "please", "thanks", "yes", "yeah", "ok", "okay"};
    return kWords;
}

// An adverb in -ly ("type slash quickly"); "apply", "reply" and their kin are verbs.
bool isLyAdverb(std::string_view lower) {
    return lower.size() >= 6 && lower.ends_with("ly") && !lower.ends_with("ply");
}

bool isClosedClassOrAdverb(std::string_view lower) {
    return closedClassWords().contains(lower) || isLyAdverb(lower);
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
    static const Regex kPattern = Regex::compile("(?<![\\p{L}\\p{N}])(?i:at\\s+sign)\\s+"
                                                 "((?i:[A-Za-z][A-Za-z0-9_.-]{1,30}))(?![\\p{L}\\p{N}_.-])");
    return kPattern;
}

const Regex& atTheRatePattern() {
    static const Regex kPattern = Regex::compile("(?<![\\p{L}\\p{N}])(?i:at\\s+the\\s+rate)\\s+"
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
        if (!text::isHorizontalSpace(c)) {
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

namespace {

// What a transform of this file learns about one match, besides what the public transform gets.
struct LiteralMatch {
    std::string_view token;
    std::string_view previousWord;
    bool sentenceStart = false;
    // The original text before and after the match.
    std::string_view preceding;
    std::string_view following;
};

std::string rewriteMatches(std::string_view text, const Regex& pattern,
                           const std::function<std::optional<std::string>(const LiteralMatch&)>& transform) {
    auto matches = pattern.allMatches(text);
    std::string out(text);
    // From the last match to the first, so a replacement never moves a match still to be handled and
    // the text before each match is still the original.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        auto token = match->group(1, text);
        if (!token) continue;
        std::string_view prefix = text.substr(0, match->range.begin);
        const std::string previous = previousWord(prefix);
        const LiteralMatch found{*token, previous, isSentenceStart(prefix), prefix,
                                 text.substr(match->range.end)};
        if (auto replacement = transform(found))
            out.replace(match->range.begin, match->range.length(), *replacement);
    }
    return out;
}

// The word before the last word of the prefix, lower-cased ("what" in "what type ").
std::string wordBeforePrevious(std::string_view prefix) {
    size_t end = prefix.size();
    while (end > 0 && !isLiteralWordCharacter(characterAt(prefix, previousCharacterStart(prefix, end))))
        end = previousCharacterStart(prefix, end);
    while (end > 0 && isLiteralWordCharacter(characterAt(prefix, previousCharacterStart(prefix, end))))
        end = previousCharacterStart(prefix, end);
    return previousWord(prefix.substr(0, end));
}

// The last `count` words of the prefix, lower-cased, nearest first.
std::vector<std::string> lastWords(std::string_view prefix, size_t count) {
    std::vector<std::string> words;
    while (words.size() < count) {
        size_t end = prefix.size();
        while (end > 0 && !isLiteralWordCharacter(characterAt(prefix, previousCharacterStart(prefix, end))))
            end = previousCharacterStart(prefix, end);
        if (end == 0) break;
        size_t begin = end;
        while (begin > 0 &&
               isLiteralWordCharacter(characterAt(prefix, previousCharacterStart(prefix, begin))))
            begin = previousCharacterStart(prefix, begin);
        words.push_back(text::lowercased(prefix.substr(begin, end - begin)));
        prefix = prefix.substr(0, begin);
    }
    return words;
}

// Adverbs that tell how often something is done: "I usually run", "you often type".
bool isFrequencyAdverb(std::string_view lower) {
    static const WordSet kWords{"usually", "often",  "always",     "sometimes",   "never",     "normally",
                                "mostly",  "rarely", "seldom",     "generally",   "typically", "regularly",
                                "daily",   "ever",   "frequently", "occasionally"};
    return kWords.contains(lower);
}

// Whether the verb before "slash" tells what someone does rather than what to do: after a subject ("I
// usually run slash jog in the park", "we type slash write"), or after "you" with an adverb of frequency
// between ("you often run slash walk"). "you can run slash deploy", "you just type slash help" and "then
// run slash deploy" ask for the command.
bool verbHasASubject(std::string_view preceding) {
    static const WordSet kSubjects{"i", "we", "they", "he", "she", "people", "everyone", "nobody"};
    static const WordSet kAdverbs{"just", "also", "still", "even", "really", "only", "all"};
    const std::vector<std::string> words = lastWords(preceding, 6);
    size_t at = 1; // words[0] is the verb
    bool frequency = false;
    while (at < words.size() &&
           (isFrequencyAdverb(words[at]) || kAdverbs.contains(words[at]) || isLyAdverb(words[at]))) {
        frequency = frequency || isFrequencyAdverb(words[at]);
        ++at;
    }
    if (at >= words.size()) return false;
    return kSubjects.contains(words[at]) || (frequency && words[at] == "you");
}

// Words that a speaker sets beside "run" or "type" as another of the same kind, "slash" for "or": "I like
// to run slash jog", "what type slash kind". No command is named so.
bool namesAnAlternative(std::string_view verb, std::string_view lower) {
    static const WordSet kBesideRun{"jog",    "jogs", "walk", "walks", "hike", "bike",  "cycle", "swim",
                                    "sprint", "ride", "race", "crawl", "skip", "climb", "dance", "stroll"};
    static const WordSet kBesideType{"kind", "kinds", "sort", "sorts", "write", "genre", "category"};
    return (verb == "run" && kBesideRun.contains(lower)) || (verb == "type" && kBesideType.contains(lower));
}

// "the slash deploy command": the word after the token calls it a command.
bool namedAsCommand(std::string_view following) {
    static const Regex kCommandWord = Regex::compile("^[ \\t]+(?i:commands?)(?![\\p{L}\\p{N}])");
    return kCommandWord.isMatch(following);
}

// Nothing after the token but marks and symbols up to the end of its sentence or line: "slash deploy"
// alone on the line, "slash deploy \U0001F44D".
bool closesItsSentence(std::string_view following) {
    static const Regex kClose = Regex::compile("^[^\\p{L}\\p{N}.!?\u2026\\r\\n]*(?:$|[.!?\u2026\\r\\n])");
    return kClose.isMatch(following);
}

// A letter, then letters, digits, "_" or "-", with a digit or "_" inside: shaped like no word.
bool isShapedLikeNoWord(std::string_view token) {
    return token.find_first_of("0123456789_") != std::string_view::npos;
}

// A token after "slash" is a command only where no ordinary sentence could put it: alone in its
// sentence at the start of one ("slash deploy", "Fixed it. slash test"), after a verb that takes a
// command ("run slash deploy", "type slash help"), before the word "command" ("the slash review
// command"), or shaped like no word after a word that may stand before one ("try slash a1"). "write slash
// poetry", "Slash fiction is a genre" and "open slash closed" are ordinary speech.
bool readsAsCommand(const LiteralMatch& match) {
    const std::string lower = asciiLowercased(match.token);
    if (commandDenyList().contains(lower) || isClosedClassOrAdverb(lower)) return false;
    if (namedAsCommand(match.following)) return true;
    if (match.sentenceStart) return closesItsSentence(match.following);
    if (commandVerbs().contains(match.previousWord) &&
        !nounMarkers().contains(wordBeforePrevious(match.preceding)) && !verbHasASubject(match.preceding) &&
        !namesAnAlternative(match.previousWord, lower))
        return true;
    return isShapedLikeNoWord(match.token) && commandLeadIns().contains(match.previousWord);
}

// Possessives are places and things, never a mention: "say hello at Maria's party".
bool isPossessive(std::string_view following) {
    return following.starts_with("'") || following.starts_with("\u2019");
}

// The places where a handle fits and an ordinary sentence puts no name after "at": "ping at dana",
// "cc at priya". After "ask", "tell" or "hello" a place fits as well ("ask at Tesco", "say hello at
// the party").
const WordSet& handlePlaces() {
    static const WordSet kWords{"ping", "cc", "dm"};
    return kWords;
}

// Letters or pairs of letters joined by periods, one of them a single letter: "e.g", "i.e", "a.m",
// "Ph.D", "U.S".
bool isAbbreviation(std::string_view token) {
    static const Regex kAbbreviation =
        Regex::compile("(?=.*(?:^|\\.)[A-Za-z](?:\\.|$))[A-Za-z]{1,2}(?:\\.[A-Za-z]{1,2})+\\.*");
    return kAbbreviation.isFullMatch(token);
}

// A word that reads as a handle by its own shape: "_" or an inner "." ("dana_r", "dana.smith"), or a
// digit inside a word of three letters or more ("bob2"; "T5" and "M25" are places). A web address
// ("tesco.com") is a place to shop.
bool isShapedLikeAHandle(std::string_view token) {
    static const Regex kWebAddress = Regex::compile("\\.(?i:com|org|net|edu|gov|co|uk)$");
    if (kWebAddress.isMatch(token) || isAbbreviation(token)) return false;
    size_t letters = 0;
    bool handleMark = false;
    bool digit = false;
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
        if (c >= '0' && c <= '9') digit = true;
        if (c == '_' || (c == '.' && i + 1 < token.size())) handleMark = true;
    }
    return handleMark || (digit && letters >= 3);
}

// A word after a bare "at" is a mention only where it cannot be a place, a shop or a time: shaped like
// a handle, or one of the user's own names said where a handle fits. A capital makes no name a handle
// (places and shops have one too: "ask at Tesco", "ask at Platform 9"), and a possessive never is one.
bool readsAsMention(const LiteralMatch& match, const std::unordered_set<std::string>& knownNames) {
    if (!mentionLeadIns().contains(match.previousWord) || isPossessive(match.following)) return false;
    const std::string_view token = withoutTrailingPeriods(match.token);
    const std::string lower = asciiLowercased(token);
    if (token.empty() || mentionDenyList().contains(lower) || isClosedClassOrAdverb(lower)) return false;
    if (isShapedLikeAHandle(token)) return true;
    return handlePlaces().contains(match.previousWord) && knownNames.contains(lower);
}

// "at sign" names the mark as often as it makes one: after an article or another word that opens a noun
// phrase ("put an at sign before the domain", "the at sign goes between"), before a word that cannot be a
// name ("type at sign then the name"), one that makes a noun of "sign" ("we met at sign language class")
// or a verb the mark does ("at sign goes first"), the words stay as said.
bool readsAsSpelledMention(const LiteralMatch& match) {
    static const WordSet kNotANameAfterSign{
        // Nouns made with "sign".
        "language", "languages", "post", "posts", "board", "boards", "painter", "painters", "maker", "makers",
        "sheet",
        // Words naming the mark.
        "key", "keys", "symbol", "symbols", "character", "button", "sign",
        // Verbs the mark does: "at sign goes between the name and the domain".
        "goes", "comes", "means", "stands", "separates", "appears", "belongs", "sits", "looks", "needs"};
    if (nounMarkers().contains(match.previousWord)) return false;
    const std::string lower = asciiLowercased(withoutTrailingPeriods(match.token));
    return !lower.empty() && !isClosedClassOrAdverb(lower) && !kNotANameAfterSign.contains(lower);
}

std::unordered_set<std::string> lowercasedNames(const std::vector<std::string>& names) {
    std::unordered_set<std::string> out;
    for (const auto& name : names) out.insert(text::lowercased(text::trimmed(name)));
    return out;
}

} // namespace

std::string LiteralTokenFormatter::format(std::string_view text, AppWritingContext context,
                                          const std::vector<std::string>& knownNames) {
    switch (context) {
    case AppWritingContext::CodeOrTerminal: return applyMentions(applySlashCommands(text), knownNames);
    case AppWritingContext::WorkChat:
    case AppWritingContext::CasualChat: return applyMentions(text, knownNames);
    case AppWritingContext::Email:
    case AppWritingContext::Document:
    case AppWritingContext::Neutral: break;
    }
    return std::string(text);
}

std::string LiteralTokenFormatter::rewrite(std::string_view text, const Regex& pattern,
                                           const Transform& transform) {
    return rewriteMatches(text, pattern, [&](const LiteralMatch& match) {
        return transform(match.token, match.previousWord, match.sentenceStart);
    });
}

std::string LiteralTokenFormatter::applySlashCommands(std::string_view text) {
    return rewriteMatches(text, slashCommandPattern(),
                          [](const LiteralMatch& match) -> std::optional<std::string> {
                              if (!readsAsCommand(match)) return std::nullopt;
                              return std::string("/").append(match.token);
                          });
}

std::string LiteralTokenFormatter::applyMentions(std::string_view text,
                                                 const std::vector<std::string>& knownNames) {
    std::string spelled = rewriteMatches(text, spelledAtSignPattern(),
                                         [](const LiteralMatch& match) -> std::optional<std::string> {
                                             if (!readsAsSpelledMention(match)) return std::nullopt;
                                             return std::string("@").append(match.token);
                                         });
    // "at the rate" is also ordinary English before a closed-class word: "at the rate of 40 an hour".
    spelled = rewrite(spelled, atTheRatePattern(),
                      [](std::string_view token, std::string_view, bool) -> std::optional<std::string> {
                          if (isClosedClassOrAdverb(asciiLowercased(withoutTrailingPeriods(token))))
                              return std::nullopt;
                          return std::string("@").append(token);
                      });
    const auto names = lowercasedNames(knownNames);
    return rewriteMatches(spelled, bareAtPattern(),
                          [&](const LiteralMatch& match) -> std::optional<std::string> {
                              if (!readsAsMention(match, names)) return std::nullopt;
                              return std::string("@").append(match.token);
                          });
}

} // namespace talvora
