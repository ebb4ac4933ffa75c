#include "Transcription/TranscriptLanguage.h"

#include "Transcription/LanguageText.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>

#include <array>
#include <unordered_set>

namespace talvora {

namespace {

constexpr std::array kScriptNames{"latin",  "japanese", "han",        "hangul", "cyrillic",    "greek",
                                  "arabic", "hebrew",   "devanagari", "thai",   "undetermined"};

struct Range {
    char32_t first;
    char32_t last;
    TranscriptScript script;
};

// Tested in order; the first range holding the scalar decides. Whole blocks count, marks and digits
// inside them included.
constexpr Range kRanges[] = {
    {0x3040, 0x30FF, TranscriptScript::Japanese},   {0x31F0, 0x31FF, TranscriptScript::Japanese},
    {0xFF66, 0xFF9D, TranscriptScript::Japanese},   {0x3400, 0x4DBF, TranscriptScript::Han},
    {0x4E00, 0x9FFF, TranscriptScript::Han},        {0xF900, 0xFAFF, TranscriptScript::Han},
    {0x20000, 0x2FA1F, TranscriptScript::Han},      {0x1100, 0x11FF, TranscriptScript::Hangul},
    {0x3130, 0x318F, TranscriptScript::Hangul},     {0xA960, 0xA97F, TranscriptScript::Hangul},
    {0xAC00, 0xD7FF, TranscriptScript::Hangul},     {0x0400, 0x052F, TranscriptScript::Cyrillic},
    {0x2DE0, 0x2DFF, TranscriptScript::Cyrillic},   {0xA640, 0xA69F, TranscriptScript::Cyrillic},
    {0x0370, 0x03FF, TranscriptScript::Greek},      {0x1F00, 0x1FFF, TranscriptScript::Greek},
    {0x0600, 0x06FF, TranscriptScript::Arabic},     {0x0750, 0x077F, TranscriptScript::Arabic},
    {0x08A0, 0x08FF, TranscriptScript::Arabic},     {0xFB50, 0xFDFF, TranscriptScript::Arabic},
    {0xFE70, 0xFEFF, TranscriptScript::Arabic},     {0x0590, 0x05FF, TranscriptScript::Hebrew},
    {0x0900, 0x097F, TranscriptScript::Devanagari}, {0x0E00, 0x0E7F, TranscriptScript::Thai},
    {0x1E00, 0x1EFF, TranscriptScript::Latin},
};

std::optional<TranscriptScript> scriptOf(char32_t scalar) {
    for (const auto& range : kRanges)
        if (scalar >= range.first && scalar <= range.last) return range.script;
    if (scalar < 0x250 && u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC))
        return TranscriptScript::Latin;
    return std::nullopt;
}

const std::unordered_set<std::string>& translationLanguageNames() {
    static const std::unordered_set<std::string> names{
        "english", "chinese",    "mandarin", "cantonese", "spanish",    "french",  "japanese", "korean",
        "german",  "portuguese", "hindi",    "hinglish",  "gujarati",   "gujlish", "italian",  "dutch",
        "russian", "arabic",     "hebrew",   "thai",      "vietnamese", "turkish", "polish",   "swedish"};
    return names;
}

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

} // namespace

std::string_view rawValue(TranscriptScript script) { return kScriptNames[static_cast<size_t>(script)]; }

std::optional<TranscriptScript> transcriptScriptFromRaw(std::string_view raw) {
    for (size_t i = 0; i < kScriptNames.size(); ++i)
        if (raw == kScriptNames[i]) return static_cast<TranscriptScript>(i);
    return std::nullopt;
}

TranscriptScript TranscriptLanguage::dominantScript(std::string_view text) {
    std::array<long, kScriptNames.size()> counts{};
    long total = 0;
    for (size_t pos = 0; pos < text.size();) {
        if (auto script = scriptOf(text::decodeUtf8(text, pos))) {
            ++counts[static_cast<size_t>(*script)];
            ++total;
        }
    }
    if (total < 8) return TranscriptScript::Undetermined;

    // Kana anywhere makes the whole East Asian share Japanese; ideographs alone are Han.
    auto& japanese = counts[static_cast<size_t>(TranscriptScript::Japanese)];
    auto& han = counts[static_cast<size_t>(TranscriptScript::Han)];
    if (long eastAsian = japanese + han; eastAsian > 0) {
        bool hasKana = japanese >= 1;
        japanese = hasKana ? eastAsian : 0;
        han = hasKana ? 0 : eastAsian;
    }

    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    if (static_cast<double>(counts[best]) / static_cast<double>(total) >= 0.7)
        return static_cast<TranscriptScript>(best);
    return TranscriptScript::Undetermined;
}

bool TranscriptLanguage::driftsFromSource(std::string_view text, std::string_view source) {
    TranscriptScript from = dominantScript(source);
    TranscriptScript to = dominantScript(text);
    if (from == TranscriptScript::Undetermined || to == TranscriptScript::Undetermined || from == to)
        return false;
    auto eastAsian = [](TranscriptScript s) {
        return s == TranscriptScript::Japanese || s == TranscriptScript::Han;
    };
    return !(eastAsian(from) && eastAsian(to));
}

std::optional<std::string> TranscriptLanguage::detectLanguageIdentifier(std::string_view text,
                                                                        LanguageRecognizer& recognizer) {
    auto language = recognizer.dominantLanguage(text);
    if (!language || language->empty() || *language == "und") return std::nullopt;
    return language;
}

bool TranscriptLanguage::mentionsTranslation(std::string_view request) {
    std::string lower = languagetext::lowercased(request);
    if (lower.find("translat") != std::string::npos) return true;
    const auto& names = translationLanguageNames();
    std::string word;
    bool inWord = false;
    auto finishWord = [&] {
        bool found = !word.empty() && names.count(word) > 0;
        word.clear();
        return found;
    };
    for (size_t pos = 0; pos < lower.size();) {
        size_t start = pos;
        char32_t c = text::decodeUtf8(lower, pos);
        // A combining mark belongs to the letter before it, as it does in a user-perceived character.
        bool letter = isLetter(c) || (inWord && isMark(c));
        if (letter) {
            word.append(lower, start, pos - start);
        } else if (finishWord()) {
            return true;
        }
        inWord = letter;
    }
    return finishWord();
}

} // namespace talvora
