#include "Meetings/MeetingTranscriptMerger.h"

#include "foundation/Text.h"

#include <algorithm>

namespace talvora {

MeetingSegment MeetingTranscriptMerger::makeSegment(std::vector<TimedWord> words, MeetingSpeaker speaker) {
    MeetingSegment segment;
    segment.id = Uuid::random();
    segment.speaker = speaker;
    if (!words.empty()) {
        segment.start = words.front().start;
        segment.end = words.front().end;
    }
    for (const TimedWord& word : words) {
        segment.start = std::min(segment.start, word.start);
        segment.end = std::max(segment.end, word.end);
        const std::string_view piece = text::trimmed(word.text);
        if (piece.empty()) continue;
        if (!segment.text.empty()) segment.text += ' ';
        segment.text += piece;
    }
    segment.words = std::move(words);
    return segment;
}

std::vector<MeetingSegment> MeetingTranscriptMerger::segmentChannel(const std::vector<TimedWord>& words,
                                                                    MeetingSpeaker speaker, double pauseGap) {
    std::vector<MeetingSegment> lines;
    if (words.empty()) return lines;
    std::vector<TimedWord> sorted = words;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimedWord& a, const TimedWord& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.end < b.end;
    });
    std::vector<TimedWord> current;
    double latestEnd = 0;
    for (TimedWord& word : sorted) {
        if (!current.empty() && word.start - latestEnd > pauseGap) {
            lines.push_back(makeSegment(std::move(current), speaker));
            current.clear();
        }
        // Measured from the latest end of the whole line, so a long word keeps the words it overlaps.
        latestEnd = current.empty() ? word.end : std::max(latestEnd, word.end);
        current.push_back(std::move(word));
    }
    lines.push_back(makeSegment(std::move(current), speaker));
    return lines;
}

std::vector<MeetingSegment> MeetingTranscriptMerger::merge(const std::vector<TimedWord>& micWords,
                                                           const std::vector<TimedWord>& systemWords,
                                                           double pauseGap) {
    std::vector<MeetingSegment> lines = segmentChannel(micWords, MeetingSpeaker::you, pauseGap);
    std::vector<MeetingSegment> others = segmentChannel(systemWords, MeetingSpeaker::others, pauseGap);
    lines.insert(lines.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    std::stable_sort(lines.begin(), lines.end(), [](const MeetingSegment& a, const MeetingSegment& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.speaker == MeetingSpeaker::you && b.speaker == MeetingSpeaker::others;
    });
    return lines;
}

} // namespace talvora
