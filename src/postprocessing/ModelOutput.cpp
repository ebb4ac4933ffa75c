#include "postprocessing/ModelOutput.h"

#include "Transcription/TranscriptLanguage.h"
#include "foundation/Regex.h"
#include "foundation/Text.h"
#include "postprocessing/PromptText.h"
#include "postprocessing/SmartCleanupError.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace talvora {

namespace {

// The prompt's own data sections, which a model sometimes repeats before its answer.
constexpr std::array<std::string_view, 6> kEchoedPromptTags{"previous_text", "screen_text", "selected_text",
                                                            "request",       "transcript",  "source_text"};
// Names a model invents for its answer.
constexpr std::array<std::string_view, 10> kWrapperTags{
    "response", "result",        "output",        "answer", "reply",
    "message",  "bulleted_list", "numbered_list", "list",   "rewritten_text"};
// Openings of a reply to the text instead of the text itself, checked in this order.
constexpr std::array<std::string_view, 9> kAssistantOpenings{
    "here is", "here's", "certainly", "sure,", "i'm sorry", "i am sorry", "as an ai", "i can't", "i cannot"};

struct TagPatterns {
    std::vector<Regex> echoed;
    std::vector<std::pair<Regex, Regex>> wrappers;
    Regex startsWithItem = Regex::compile("^<item\\s*>", {.caseInsensitive = true});
    Regex itemOpening = Regex::compile("^<item\\s*>\\s*", {.caseInsensitive = true});
    Regex itemClosing = Regex::compile("\\s*</item\\s*>$", {.caseInsensitive = true});

    TagPatterns() {
        const RegexOptions options{.caseInsensitive = true};
        for (auto tag : kEchoedPromptTags) {
            const std::string t(tag);
            echoed.push_back(Regex::compile("^<" + t + "\\s*>[\\s\\S]*?</" + t + "\\s*>\\s*", options));
        }
        for (auto tag : kWrapperTags) {
            const std::string t(tag);
            wrappers.emplace_back(Regex::compile("^<" + t + "\\s*>\\s*", options),
                                  Regex::compile("\\s*</" + t + "\\s*>$", options));
        }
    }
};

const TagPatterns& patterns() {
    static const TagPatterns instance;
    return instance;
}

// Removes the first match, if any.
void removeFirst(std::string& s, const Regex& pattern) {
    if (auto match = pattern.firstMatch(s)) s.erase(match->range.begin, match->range.length());
}

// The words of a text for comparing openings: lower-cased, curly apostrophes straightened, runs of
// letters, numbers and apostrophes.
std::vector<std::string> openingWords(std::string_view s) {
    std::vector<std::string> words;
    std::string current;
    for (const auto& character : prompttext::characters(text::lowercased(s))) {
        char32_t c = prompttext::firstScalar(character);
        if (c == U'’') {
            current += '\'';
        } else if (prompttext::isLetter(c) || prompttext::isNumber(c) || c == U'\'') {
            current += character;
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// True when the output opens with the same words as its source: the opening's words and the word
// after them (when both texts have one). A dictation that itself starts "Sure, ..." or "I can't ..."
// comes back starting that way and is not a reply to the user.
bool opensLikeSource(std::string_view opening, std::string_view output, std::string_view source) {
    const size_t count = openingWords(opening).size();
    const auto outputWords = openingWords(output);
    const auto sourceWords = openingWords(source);
    if (outputWords.size() < count || sourceWords.size() < count) return false;
    const size_t compared = std::min({count + 1, outputWords.size(), sourceWords.size()});
    return std::equal(outputWords.begin(), outputWords.begin() + static_cast<std::ptrdiff_t>(compared),
                      sourceWords.begin());
}

bool isDenseScript(TranscriptScript script) {
    return script == TranscriptScript::Japanese || script == TranscriptScript::Han ||
           script == TranscriptScript::Hangul || script == TranscriptScript::Thai;
}

// Characters a model writes only when it has lost its way, allowed when the texts it works from have
// them: the replacement character (bytes of a character lost), C1 controls, and the bidirectional
// overrides and isolates that can make pasted text read in another order than it is stored.
bool isSuspectCharacter(char32_t c) {
    return c == 0xFFFD || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Well-formed UTF-8 without control characters other than tab and line breaks, and without suspect
// characters that neither the source nor the reference has.
bool isValidText(std::string_view output, std::string_view source, std::string_view reference) {
    std::u32string allowed;
    for (std::string_view given : {source, reference})
        for (size_t pos = 0; pos < given.size();)
            if (const char32_t c = text::decodeUtf8(given, pos); isSuspectCharacter(c)) allowed += c;
    for (size_t pos = 0; pos < output.size();) {
        const char32_t c = text::decodeUtf8(output, pos);
        if (isSuspectCharacter(c) && allowed.find(c) == std::u32string::npos) return false;
        if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0x7F) return false;
    }
    return true;
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) out += text::decodeUtf8(s, pos);
    return out;
}

} // namespace

size_t ModelOutput::longestRepetition(std::string_view text) {
    constexpr size_t kShortPhrase = 200;
    constexpr size_t kTimes = 4;
    const std::u32string s = codePoints(text);
    size_t longest = 0;
    // Stretches of a short phrase long enough to hide a long one: the search for long phrases skips them.
    std::vector<std::pair<size_t, size_t>> covered;
    for (size_t period = 1; period <= kShortPhrase && period * kTimes <= s.size(); ++period) {
        // `run` characters in a row equal the character one period earlier: the phrase fills
        // run + period characters.
        size_t run = 0;
        for (size_t i = period; i < s.size(); ++i) {
            run = s[i] == s[i - period] ? run + 1 : 0;
            if (run + period < kTimes * period) continue;
            longest = std::max(longest, run + period);
            if (run + period >= kShortPhrase) {
                const size_t start = i + 1 - run - period;
                if (!covered.empty() && covered.back().first == start)
                    covered.back().second = i + 1;
                else
                    covered.emplace_back(start, i + 1);
            }
        }
    }
    std::sort(covered.begin(), covered.end());
    auto isCovered = [&](size_t i) {
        auto after = std::upper_bound(covered.begin(), covered.end(), std::make_pair(i, SIZE_MAX));
        return std::any_of(covered.begin(), after, [&](const auto& range) { return i < range.second; });
    };
    // Longer phrases (a paragraph over and over) are looked for at every eighth of the period; where
    // the samples agree over three periods, the stretch is measured exactly.
    for (size_t period = kShortPhrase + 1; period * kTimes <= s.size(); ++period) {
        const size_t step = period / 8;
        // Where the samples began to agree; a covered sample neither agrees nor breaks the agreement,
        // but at least one sample outside the covered stretches must agree before one is measured.
        size_t agreeingSince = SIZE_MAX;
        bool confirmed = false;
        for (size_t i = period; i < s.size(); i += step) {
            const bool unknown = isCovered(i);
            if (!unknown && s[i] != s[i - period]) {
                agreeingSince = SIZE_MAX;
                confirmed = false;
                continue;
            }
            if (agreeingSince == SIZE_MAX) agreeingSince = i;
            confirmed = confirmed || !unknown;
            if (!confirmed || i - agreeingSince + 2 * step < (kTimes - 1) * period) continue;
            size_t begin = agreeingSince;
            while (begin > period && s[begin - 1] == s[begin - 1 - period]) --begin;
            size_t end = agreeingSince;
            while (end < s.size() && s[end] == s[end - period]) ++end;
            if (end - begin + period >= kTimes * period) longest = std::max(longest, end - begin + period);
            agreeingSince = SIZE_MAX;
            confirmed = false;
            i = end; // the next sample lies past the stretch
        }
    }
    return longest;
}

Result<void, Error> ModelOutput::check(std::string_view output, std::string_view source, Length length,
                                       SmartCleanupError::Feature feature, std::string_view reference) {
    if (!isValidText(output, source, reference))
        return fail(SmartCleanupError::invalidOutput(SmartCleanupError::kInvalidText, feature));

    // A short run ("ha ha ha ha", a rule of dashes) is text; a phrase repeated over a line or more
    // that the texts it works from do not repeat as much is a model that lost its way.
    constexpr size_t kRunaway = 80;
    const size_t repeated = longestRepetition(output);
    if (repeated >= kRunaway && repeated > 2 * longestRepetition(source) &&
        repeated > 2 * longestRepetition(reference))
        return fail(SmartCleanupError::invalidOutput(SmartCleanupError::kRunawayRepetition, feature));

    const size_t n = std::max<size_t>(1, text::characterCount(source));
    size_t limit = 0;
    if (length == Length::Cleanup) {
        const size_t slack = isDenseScript(TranscriptLanguage::dominantScript(source)) ? 60 : 200;
        limit = std::max(2 * n, n + slack);
    } else {
        limit = std::max(8 * n, n + 1500);
    }
    if (text::characterCount(output) > limit)
        return fail(SmartCleanupError::invalidOutput(SmartCleanupError::kUnexpectedlyExpanded, feature));
    return {};
}

std::string ModelOutput::normalizeCommandOutput(std::string_view answer) {
    const TagPatterns& p = patterns();
    std::string s(text::trimmed(answer));
    while (!s.empty()) {
        const std::string before = s;
        for (const auto& echoed : p.echoed) removeFirst(s, echoed);
        for (const auto& [opening, closing] : p.wrappers) {
            removeFirst(s, opening);
            removeFirst(s, closing);
        }
        s = std::string(text::trimmed(s));
        if (s == before) break;
    }
    if (p.startsWithItem.isMatch(s)) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start <= s.size()) {
            size_t end = s.find('\n', start);
            if (end == std::string::npos) end = s.size();
            std::string line(text::trimmed(std::string_view(s).substr(start, end - start)));
            start = end + 1;
            if (line.empty()) continue;
            if (auto match = p.itemOpening.firstMatch(line))
                line.replace(match->range.begin, match->range.length(), "- ");
            removeFirst(line, p.itemClosing);
            lines.push_back(std::move(line));
        }
        s = prompttext::joinFirst(lines, lines.size(), "\n");
    }
    return s;
}

Result<void, Error> ModelOutput::validate(std::string_view output, std::string_view source,
                                          bool allowsExpansion, bool translationRequested,
                                          SmartCleanupError::Feature feature) {
    if (output.empty()) return fail(SmartCleanupError::emptyOutput(feature));
    if (!isValidText(output, source, {}))
        return fail(SmartCleanupError::invalidOutput(SmartCleanupError::kInvalidText, feature));

    const std::string lowered = text::lowercased(output);
    for (auto opening : kAssistantOpenings) {
        if (!lowered.starts_with(opening)) continue;
        if (opensLikeSource(opening, output, source)) break;
        return fail(SmartCleanupError::invalidOutput(SmartCleanupError::kAssistantStyleResponse, feature));
    }

    if (!translationRequested && TranscriptLanguage::driftsFromSource(output, source))
        return fail(SmartCleanupError::invalidOutput(SmartCleanupError::kChangedLanguage, feature));

    return check(output, source, allowsExpansion ? Length::Expansion : Length::Cleanup, feature);
}

} // namespace talvora
