#include "Meetings/MeetingChunker.h"

#include "foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvora {

namespace {
// Far beyond any recording, and well inside what the whole-seconds arithmetic can hold.
constexpr double kLatestStart = 1e15;
} // namespace

std::string MeetingChunker::line(const MeetingSegment& segment) {
    double start = segment.start;
    if (!std::isfinite(start) || start < 0) start = 0;
    const long long seconds = static_cast<long long>(std::min(start, kLatestStart));
    char time[48];
    std::snprintf(time, sizeof time, "[%02lld:%02lld] ", seconds / 60, seconds % 60);
    const char* label = segment.speaker == MeetingSpeaker::you ? "You" : "Others";
    return time + std::string(label) + ": " + segment.text;
}

std::vector<std::string> MeetingChunker::chunks(const std::vector<MeetingSegment>& segments,
                                                int maxCharacters) {
    const size_t limit = static_cast<size_t>(std::max(maxCharacters, 1));
    std::vector<std::string> result;
    std::string current;
    size_t currentLength = 0;
    for (const MeetingSegment& segment : segments) {
        std::string next = line(segment);
        const size_t length = text::characterCount(next);
        if (current.empty()) {
            current = std::move(next);
            currentLength = length;
        } else if (currentLength + 1 + length <= limit) {
            current += '\n';
            current += next;
            currentLength += 1 + length;
        } else {
            result.push_back(std::move(current));
            current = std::move(next);
            currentLength = length;
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

} // namespace talvora
