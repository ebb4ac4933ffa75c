#pragma once

#include "Meetings/MeetingSession.h"

#include <string>
#include <vector>

namespace talvora {

// Cuts a transcript into pieces the notes model reads one at a time.
struct MeetingChunker {
    // One line per segment, "[mm:ss] You: text" (the fixed labels "You" and "Others", never the custom
    // speaker names; minutes are not limited to two digits), packed in order into chunks of at most
    // `maxCharacters` user-perceived characters (1 when less), lines joined by single line breaks. A line
    // is never split: one longer than the limit is a chunk of its own. Empty for no segments.
    static std::vector<std::string> chunks(const std::vector<MeetingSegment>& segments, int maxCharacters);

    // The line of one segment.
    static std::string line(const MeetingSegment& segment);
};

} // namespace talvora
