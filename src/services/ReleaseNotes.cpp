#include "services/ReleaseNotes.h"

namespace talvora::release_notes {

namespace {

bool isSpaceOrBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpaceOrBreak(text[begin])) ++begin;
    while (end > begin && isSpaceOrBreak(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string trimmedSpacesAndTabs(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The length of the line break at `at`, or 0: "\n", "\r", "\v", "\f", U+0085, U+2028, U+2029.
size_t lineBreakAt(const std::string& text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9))
        return 3;
    return 0;
}

} // namespace

std::optional<std::string> body(const std::optional<std::string>& releaseBody) {
    if (!releaseBody) return std::nullopt;
    std::string text = trimmed(*releaseBody);
    if (text.empty()) return std::nullopt;
    if (size_t at = text.find("\n## Download"); at != std::string::npos) text = trimmed(text.substr(0, at));
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> aggregated(const std::vector<Release>& releases) {
    std::string joined;
    bool any = false;
    for (auto it = releases.rbegin(); it != releases.rend(); ++it) {
        auto notes = body(it->body);
        if (!notes) continue;
        if (any) joined += "\n\n";
        joined += *notes;
        any = true;
    }
    if (!any) return std::nullopt;
    return joined;
}

std::vector<Run> inlineRuns(const std::string& text) {
    std::vector<Run> runs;
    auto plain = [&runs](std::string piece) {
        if (!piece.empty()) runs.push_back(Run{std::move(piece), false});
    };
    size_t position = 0;
    while (true) {
        const size_t open = text.find("**", position);
        if (open == std::string::npos) {
            plain(text.substr(position));
            break;
        }
        plain(text.substr(position, open - position));
        const size_t close = text.find("**", open + 2);
        if (close == std::string::npos) {
            plain(text.substr(open));
            break;
        }
        runs.push_back(Run{text.substr(open + 2, close - open - 2), true});
        position = close + 2;
    }
    return runs;
}

std::vector<Paragraph> render(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        if (size_t length = lineBreakAt(text, at)) {
            lines.push_back(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    lines.push_back(text.substr(start));

    std::vector<Paragraph> paragraphs;
    paragraphs.reserve(lines.size());
    for (const std::string& line : lines) {
        const std::string bare = trimmedSpacesAndTabs(line);
        Paragraph paragraph;
        if (startsWith(bare, "### ")) {
            paragraph.kind = Paragraph::Kind::heading3;
            paragraph.runs = inlineRuns(bare.substr(4));
        } else if (startsWith(bare, "## ")) {
            paragraph.kind = Paragraph::Kind::heading2;
            paragraph.runs = inlineRuns(bare.substr(3));
        } else if (startsWith(bare, "- ")) {
            paragraph.kind = Paragraph::Kind::bullet;
            paragraph.marker = "\u2022 ";
            paragraph.runs = inlineRuns(bare.substr(2));
        } else {
            paragraph.runs = inlineRuns(line);
        }
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

} // namespace talvora::release_notes
