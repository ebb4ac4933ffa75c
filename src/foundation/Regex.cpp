#include "foundation/Regex.h"

#include "foundation/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace talvora {

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// A UTF-8 text as UTF-16 for ICU, with the byte offset of every UTF-16 position.
struct Utf16Text {
    icu::UnicodeString text;
    std::vector<size_t> byteOffsets; // size = text.length() + 1

    explicit Utf16Text(std::string_view utf8) {
        // Decoded by hand so every UTF-16 position knows its byte offset; an invalid byte reads as
        // U+FFFD, one byte long. A text never has more UTF-16 units than UTF-8 bytes, so one buffer
        // of that size takes it whole.
        byteOffsets.resize(utf8.size() + 1);
        UChar* units = text.getBuffer(static_cast<int32_t>(utf8.size() + 1));
        size_t count = 0;
        for (size_t pos = 0; pos < utf8.size();) {
            size_t at = pos;
            if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
                units[count] = static_cast<UChar>(utf8[pos++]);
                byteOffsets[count++] = at;
                continue;
            }
            char32_t c = text::decodeUtf8(utf8, pos);
            if (c > 0xFFFF) {
                units[count] = U16_LEAD(c);
                byteOffsets[count++] = at;
                units[count] = U16_TRAIL(c);
            } else {
                units[count] = static_cast<UChar>(c);
            }
            byteOffsets[count++] = at;
        }
        byteOffsets[count] = utf8.size();
        byteOffsets.resize(count + 1);
        text.releaseBuffer(static_cast<int32_t>(count));
    }

    size_t toByte(int32_t unit) const {
        if (unit < 0) return 0;
        return byteOffsets[std::min(static_cast<size_t>(unit), byteOffsets.size() - 1)];
    }
    int32_t toUnit(size_t byte) const {
        // Smallest unit whose byte offset is at or past `byte`.
        auto it = std::lower_bound(byteOffsets.begin(), byteOffsets.end(), byte);
        return static_cast<int32_t>(it - byteOffsets.begin());
    }
};

} // namespace

namespace {

Regex::Match matchAt(const icu::RegexMatcher& matcher, const Utf16Text& subject, UErrorCode& status) {
    Regex::Match m;
    m.range = {subject.toByte(matcher.start(status)), subject.toByte(matcher.end(status))};
    for (int32_t g = 1; g <= matcher.groupCount(); ++g) {
        int32_t start = matcher.start(g, status);
        if (start < 0)
            m.groups.emplace_back(std::nullopt);
        else
            m.groups.emplace_back(
                Regex::Range{subject.toByte(start), subject.toByte(matcher.end(g, status))});
    }
    return m;
}

// Work done by one bounded search. The engine reports every few thousand backtracking steps (a "tick")
// and every start position it gives up on; both count, so neither runaway backtracking nor a search
// that retries a long text from each position goes unnoticed.
struct WorkMeter {
    std::uint64_t limit = 0;
    std::uint64_t ticks = 0;
    std::uint64_t attempts = 0;
    static constexpr std::uint64_t kAttemptsPerTick = 64;

    std::uint64_t used() const { return ticks + attempts / kAttemptsPerTick; }
    bool spent() const { return used() > limit; }

    static UBool U_CALLCONV onTick(const void* context, int32_t) {
        auto* meter = static_cast<WorkMeter*>(const_cast<void*>(context));
        ++meter->ticks;
        return !meter->spent();
    }
    static UBool U_CALLCONV onAttempt(const void* context, int64_t) {
        auto* meter = static_cast<WorkMeter*>(const_cast<void*>(context));
        ++meter->attempts;
        return !meter->spent();
    }
};

} // namespace

std::optional<std::string_view> Regex::Match::group(size_t index, std::string_view subject) const {
    if (index == 0) return text(subject);
    if (index > groups.size() || !groups[index - 1]) return std::nullopt;
    const Range& r = *groups[index - 1];
    return subject.substr(r.begin, r.length());
}

Result<Regex> Regex::make(std::string_view pattern, Options options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.multiline) flags |= UREGEX_MULTILINE;
    if (options.dotMatchesLineBreaks) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto unicodePattern =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodePattern, flags, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return fail("invalid pattern at offset " + std::to_string(parseError.offset) + ": " +
                    u_errorName(status));
    auto c = std::make_shared<Compiled>();
    c->pattern = std::move(compiled);
    return Regex(std::string(pattern), std::move(c));
}

Regex Regex::compile(std::string_view pattern, Options options) {
    auto regex = make(pattern, options);
    if (!regex) {
        std::fprintf(stderr, "bad built-in pattern \"%.*s\": %s\n", static_cast<int>(pattern.size()),
                     pattern.data(), regex.error().c_str());
        std::abort();
    }
    return std::move(regex).value();
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, size_t fromByte) const {
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (!matcher->find(subject.toUnit(fromByte), status) || U_FAILURE(status)) return std::nullopt;
    return matchAt(*matcher, subject, status);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> out;
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status)) return out;
    while (matcher->find(status) && U_SUCCESS(status)) out.push_back(matchAt(*matcher, subject, status));
    return out;
}

Result<std::vector<Regex::Match>> Regex::allMatchesWithin(std::string_view text, WorkBudget& budget) const {
    std::vector<Match> out;
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status)) return fail(std::string("the pattern cannot be run: ") + u_errorName(status));
    WorkMeter meter{budget.units};
    matcher->setMatchCallback(&WorkMeter::onTick, &meter, status);
    matcher->setFindProgressCallback(&WorkMeter::onAttempt, &meter, status);
    // The backtracking memory one search may use (ICU's own default, stated so it stays bounded).
    matcher->setStackLimit(8 << 20, status);
    if (U_FAILURE(status)) return fail(std::string("the pattern cannot be run: ") + u_errorName(status));
    while (matcher->find(status) && U_SUCCESS(status)) out.push_back(matchAt(*matcher, subject, status));
    budget.units -= std::min(budget.units, meter.used());
    if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT)
        return fail(std::string("the pattern takes too long to match"));
    if (status == U_REGEX_STACK_OVERFLOW)
        return fail(std::string("the pattern needs too much memory to match"));
    if (U_FAILURE(status)) return fail(std::string("the pattern failed to match: ") + u_errorName(status));
    return out;
}

bool Regex::isMatch(std::string_view text) const {
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

bool Regex::isFullMatch(std::string_view text) const {
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status)) return std::string(text);
    auto replacement = icu::UnicodeString::fromUTF8(
        icu::StringPiece(replacementTemplate.data(), static_cast<int32_t>(replacementTemplate.size())));
    // A template without "$" or "\\" is its own expansion.
    const bool literal = replacementTemplate.find_first_of("$\\") == std::string_view::npos;
    // The text between the matches is copied from the original bytes, so only the matches change
    // (an invalid byte elsewhere stays as it was instead of becoming U+FFFD).
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    int32_t previousEnd = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        int32_t start = matcher->start(status);
        int32_t end = matcher->end(status);
        size_t startByte = subject.toByte(start);
        out.append(text.substr(copied, startByte - copied));
        if (literal) {
            out.append(replacementTemplate);
        } else {
            // appendReplacement adds the text since the previous match, then the expanded template.
            icu::UnicodeString piece;
            matcher->appendReplacement(piece, replacement, status);
            if (U_FAILURE(status)) return std::string(text);
            piece.tempSubString(start - previousEnd).toUTF8String(out);
        }
        copied = subject.toByte(end);
        previousEnd = end;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::string Regex::escape(std::string_view literal) {
    static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/-#&~ ";
    std::string out;
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        if (kSpecial.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string Regex::escapeTemplate(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() + 4);
    for (char c : literal) {
        if (c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace talvora
