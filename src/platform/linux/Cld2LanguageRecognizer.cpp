#include "platform/linux/Cld2LanguageRecognizer.h"

#include "foundation/Text.h"

// The header uses FILE without including its declaration.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <string_view>

namespace talvora {

namespace {

// Enough text to name its language; bounds the work on a huge input.
constexpr size_t kMaxBytes = 1u << 20;

// CLD2 gives up on the whole text at the first invalid byte: replace such bytes (and control
// characters other than line breaks and tabs, which it does not accept either) by spaces.
std::string cleanedUtf8(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kMaxBytes));
    for (size_t pos = 0; pos < text.size() && out.size() < kMaxBytes;) {
        size_t start = pos;
        char32_t c = text::decodeUtf8(text, pos);
        bool invalid = c == 0xFFFD && pos - start == 1;
        bool control = (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || (c >= 0x7F && c < 0xA0);
        bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
        if (invalid || control || nonCharacter) {
            out += ' ';
        } else {
            text::appendUtf8(out, c);
        }
    }
    return out;
}

// CLD2's codes that differ from the BCP 47 ones the rest of the application expects.
std::string bcp47(const char* cld2Code) {
    static const std::map<std::string_view, std::string_view> renamed{
        {"iw", "he"}, {"zh", "zh-Hans"}, {"no", "nb"}, {"jw", "jv"}};
    std::string_view code(cld2Code);
    if (auto it = renamed.find(code); it != renamed.end()) return std::string(it->second);
    return std::string(code);
}

struct ScriptSummary {
    int letters = 0;
    // The language of the script most letters are in, when that script is used by one language only.
    std::optional<std::string> language;
};

ScriptSummary summarizeScripts(std::string_view text) {
    static const std::map<UScriptCode, std::string_view> single{
        {USCRIPT_HIRAGANA, "ja"}, {USCRIPT_KATAKANA, "ja"}, {USCRIPT_HANGUL, "ko"},
        {USCRIPT_THAI, "th"},     {USCRIPT_GREEK, "el"},    {USCRIPT_HEBREW, "he"},
        {USCRIPT_ARMENIAN, "hy"}, {USCRIPT_GEORGIAN, "ka"}, {USCRIPT_KHMER, "km"},
        {USCRIPT_LAO, "lo"},      {USCRIPT_SINHALA, "si"},  {USCRIPT_TAMIL, "ta"},
        {USCRIPT_TELUGU, "te"},   {USCRIPT_KANNADA, "kn"},  {USCRIPT_MALAYALAM, "ml"},
        {USCRIPT_GUJARATI, "gu"}, {USCRIPT_GURMUKHI, "pa"}, {USCRIPT_ORIYA, "or"},
        {USCRIPT_MYANMAR, "my"},  {USCRIPT_ETHIOPIC, "am"}, {USCRIPT_TIBETAN, "bo"}};
    ScriptSummary summary;
    std::map<UScriptCode, int> counts;
    bool kana = false;
    for (size_t pos = 0; pos < text.size();) {
        auto c = static_cast<UChar32>(text::decodeUtf8(text, pos));
        if (!u_isalpha(c)) continue;
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode script = uscript_getScript(c, &status);
        if (U_FAILURE(status)) continue;
        if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) kana = true;
        ++counts[script];
        ++summary.letters;
    }
    // Japanese mixes kana with ideographs: any kana makes the East Asian letters Japanese.
    if (kana &&
        (counts[USCRIPT_HIRAGANA] + counts[USCRIPT_KATAKANA] + counts[USCRIPT_HAN]) * 2 > summary.letters) {
        summary.language = "ja";
        return summary;
    }
    for (const auto& [script, count] : counts) {
        if (count * 2 <= summary.letters) continue;
        if (auto it = single.find(script); it != single.end()) summary.language = std::string(it->second);
    }
    return summary;
}

} // namespace

std::optional<std::string> Cld2LanguageRecognizer::dominantLanguage(std::string_view text) {
    std::string clean = cleanedUtf8(text);
    // Without a single letter there is no language (CLD2 would answer English for digits alone).
    ScriptSummary scripts = summarizeScripts(clean);
    if (scripts.letters == 0) return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::Language language = CLD2::DetectLanguageCheckUTF8(clean.data(), static_cast<int>(clean.size()),
                                                            true, &reliable, &validPrefix);
    bool known = language != CLD2::UNKNOWN_LANGUAGE && language != CLD2::TG_UNKNOWN_LANGUAGE;
    // A guess CLD2 itself doubts loses to a script that only one language uses.
    if (known && (reliable || !scripts.language)) return bcp47(CLD2::LanguageCode(language));
    return scripts.language;
}

} // namespace talvora
