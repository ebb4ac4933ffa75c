#include "Murmant/Core/Text/ScriptLanguageRecognizer.h"

#include "Murmant/Core/Text/UnicodeProperties.h"

#include <array>

namespace talvora::murmant {

namespace {

enum Script { Han, Kana, Thai, Lao, Myanmar, Hangul, Other, ScriptCount };

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

std::optional<Script> scriptOf(char32_t c) {
    if (in(c, 0x3040, 0x30FF) || in(c, 0x31F0, 0x31FF) || in(c, 0xFF66, 0xFF9F)) return Kana;
    if (in(c, 0x2E80, 0x2FDF) || c == 0x3005 || c == 0x3007 || in(c, 0x3021, 0x3029) ||
        in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF) || in(c, 0x20000, 0x3134F))
        return Han;
    if (in(c, 0x0E00, 0x0E7F)) return Thai;
    if (in(c, 0x0E80, 0x0EFF)) return Lao;
    if (in(c, 0x1000, 0x109F) || in(c, 0xA9E0, 0xA9FF) || in(c, 0xAA60, 0xAA7F)) return Myanmar;
    if (in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F) || in(c, 0xAC00, 0xD7AF)) return Hangul;
    if (c < 0x80) {
        bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        return letter ? std::optional<Script>(Other) : std::nullopt;
    }
    if (unicode::isPunctuation(c) || unicode::isWhitespace(c) || c == 0xFFFD || in(c, 0x3000, 0x303F)) {
        return std::nullopt;
    }
    return Other;
}

} // namespace

std::optional<std::string> ScriptLanguageRecognizer::dominantLanguage(const std::string& text) {
    std::array<int, ScriptCount> counts{};
    for (char32_t c : unicode::decode(text)) {
        if (auto script = scriptOf(c)) ++counts[*script];
    }
    int cjk = counts[Han] + counts[Kana];
    int best = Other;
    int bestCount = counts[Other];
    const std::array<std::pair<int, int>, 4> candidates = {
        {{Thai, counts[Thai]}, {Lao, counts[Lao]}, {Myanmar, counts[Myanmar]}, {Hangul, counts[Hangul]}}};
    if (cjk > bestCount) {
        best = Han;
        bestCount = cjk;
    }
    for (auto [script, count] : candidates) {
        if (count > bestCount) {
            best = script;
            bestCount = count;
        }
    }
    if (bestCount == 0) return std::nullopt;
    switch (best) {
    case Han: return counts[Kana] > 0 ? "ja" : "zh";
    case Thai: return "th";
    case Lao: return "lo";
    case Myanmar: return "my";
    case Hangul: return "ko";
    default: return std::nullopt;
    }
}

} // namespace talvora::murmant
