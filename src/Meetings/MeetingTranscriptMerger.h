#pragma once

#include "Meetings/MeetingSession.h"

#include <vector>

namespace talvora {

// Turns the timed words of a meeting's two tracks into one transcript: each track is cut into lines
// wherever its speaker paused for longer than the gap, the microphone's lines are the user's ("you"),
// the system audio's everyone else's ("others"), and all lines are ordered by time. Both tracks are on
// their own time axes (seconds from the start of each file) and are compared as they are. A pure
// function of its inputs apart from the new random ids of the lines; times are expected to be finite.
class MeetingTranscriptMerger {
public:
    // The gap the processing uses for both tracks, in seconds.
    static constexpr double kPauseGap = 1.5;

    // The lines of both tracks, ordered by start, then end, then the user's before the others'; lines
    // equal in all three keep the microphone's first, each track in its own order.
    static std::vector<MeetingSegment> merge(const std::vector<TimedWord>& micWords,
                                             const std::vector<TimedWord>& systemWords,
                                             double pauseGap = kPauseGap);

private:
    // One track's lines, ascending by start. Words are sorted by start, then end (equal ones keep their
    // order); a new line begins when a word starts more than `pauseGap` after the latest end of the
    // line so far (a gap of exactly `pauseGap` stays in the line).
    static std::vector<MeetingSegment> segmentChannel(const std::vector<TimedWord>& words,
                                                      MeetingSpeaker speaker, double pauseGap);

    // One line of a non-empty run of words: the earliest start, the latest end, the trimmed non-blank
    // texts joined with single spaces (empty when every text is blank), a new id and the words as given.
    static MeetingSegment makeSegment(std::vector<TimedWord> words, MeetingSpeaker speaker);
};

} // namespace talvora
