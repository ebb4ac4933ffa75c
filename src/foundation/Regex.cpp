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
    Match m;
    m.range = {subject.toByte(matcher->start(status)), subject.toByte(matcher->end(status))};
    for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
        int32_t start = matcher->start(g, status);
        if (start < 0)
            m.groups.emplace_back(std::nullopt);
        else
            m.groups.emplace_back(Range{subject.toByte(start), subject.toByte(matcher->end(g, status))});
    }
    return m;
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> out;
    Utf16Text subject(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject.text, status));
    if (U_FAILURE(status)) return out;
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match m;
        m.range = {subject.toByte(matcher->start(status)), subject.toByte(matcher->end(status))};
        for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
            int32_t start = matcher->start(g, status);
            if (start < 0)
                m.groups.emplace_back(std::nullopt);
            else
                m.groups.emplace_back(Range{subject.toByte(start), subject.toByte(matcher->end(g, status))});
        }
        out.push_back(std::move(m));
    }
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
