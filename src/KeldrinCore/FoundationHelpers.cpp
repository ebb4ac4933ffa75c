#include "KeldrinCore/FoundationHelpers.h"

#include "foundation/Text.h"

#include <cmath>
#include <cstdlib>
#include <fnmatch.h>

namespace talvora::keldrin {

namespace {

std::vector<std::pair<char32_t, size_t>> decodedCharacters(const std::string& text) {
    std::vector<std::pair<char32_t, size_t>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t c = text::decodeUtf8(text, pos);
        out.emplace_back(c, start);
    }
    return out;
}

} // namespace

std::vector<std::string> matchingGlob(const std::vector<std::string>& names, const std::string& pattern) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) out.push_back(name);
    }
    return out;
}

std::string trimmingFromEnd(const std::string& text, char32_t character, int upto) {
    auto chars = decodedCharacters(text);
    size_t end = chars.size();
    int removed = 0;
    while (removed < upto && end > 0 && chars[end - 1].first == character) {
        --end;
        ++removed;
    }
    return end == chars.size() ? text : text.substr(0, end == 0 ? 0 : chars[end].second);
}

std::optional<std::string>
lastNaturalBoundary(const std::string& text, int minTokenCount,
                    const std::function<std::vector<int>(const std::string&)>& encode) {
    if (text.empty()) return std::nullopt;
    auto chars = decodedCharacters(text);
    const std::vector<std::vector<char32_t>> boundarySets = {{U'.', U'!', U'?', U'\n'},
                                                             {U',', U';', U':', U'-', U'\u2013'}};
    auto longEnough = [&](const std::string& candidate) {
        return static_cast<int>(encode(candidate).size()) >= minTokenCount;
    };
    for (const auto& set : boundarySets) {
        for (size_t i = chars.size(); i-- > 0;) {
            bool inSet = false;
            for (char32_t c : set) inSet = inSet || chars[i].first == c;
            if (!inSet) continue;
            size_t endByte = i + 1 < chars.size() ? chars[i + 1].second : text.size();
            std::string candidate(text::trimmed(std::string_view(text).substr(0, endByte)));
            if (longEnough(candidate)) return candidate;
            break; // only the last occurrence of each set is tried
        }
    }
    size_t space = text.rfind(' ');
    if (space != std::string::npos) {
        std::string candidate(text::trimmed(std::string_view(text).substr(0, space)));
        if (longEnough(candidate)) return candidate;
    }
    return std::nullopt;
}

float roundedTo(float x, int places) {
    float scale = std::pow(10.0f, static_cast<float>(places));
    return std::round(x * scale) / scale;
}

std::string resolveAbsolutePath(const std::string& path) {
    std::string expanded = path;
    if (!expanded.empty() && expanded[0] == '~' && (expanded.size() == 1 || expanded[1] == '/')) {
        const char* home = std::getenv("HOME");
        expanded = std::string(home ? home : "") + expanded.substr(1);
    }
    if (!expanded.empty() && expanded[0] == '/') return expanded;
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    return (current / expanded).string();
}

} // namespace talvora::keldrin
