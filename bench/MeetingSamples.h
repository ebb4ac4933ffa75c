#pragma once

// The hour-long meeting the meeting benchmarks work on: about 10,000 transcript words in lines of 8 to
// 30 words, taking turns between the two speakers, each word with its time, and a page of notes.
// Header only.

#include "Meetings/MeetingSession.h"

#include <iterator>
#include <random>
#include <string>

namespace talvora::bench {

inline MeetingSession hourOfTalk() {
    static const char* kWords[] = {"so",   "the",     "budget", "for",     "next", "quarter", "looks",
                                   "fine", "however", "we",     "should",  "ask",  "about",   "hiring,",
                                   "and",  "launch.", "Right?", "exactly", "yes",  "Thanks."};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> lineLength(8, 30);
    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.title = "Quarterly planning";
    meeting.createdAt = Date{1741944360};
    meeting.durationSeconds = 3600;
    meeting.status = MeetingStatus::ready;
    size_t words = 0;
    double start = 0;
    while (words < 10000) {
        MeetingSegment segment;
        segment.id = Uuid::random();
        segment.speaker = meeting.segments.size() % 2 ? MeetingSpeaker::others : MeetingSpeaker::you;
        segment.start = start;
        const int length = lineLength(random);
        for (int i = 0; i < length; ++i) {
            const char* word = kWords[random() % std::size(kWords)];
            if (!segment.text.empty()) segment.text += ' ';
            segment.text += word;
            segment.words.push_back({word, start, start + 0.3});
            start += 0.35;
        }
        segment.end = start;
        words += static_cast<size_t>(length);
        meeting.segments.push_back(std::move(segment));
    }
    MeetingNotes notes;
    notes.title = "Quarterly planning";
    notes.summary = "The budget for next quarter looks fine; hiring and the launch date need answers.";
    for (int i = 0; i < 8; ++i) {
        notes.keyPoints.push_back("Point " + std::to_string(i + 1) + " about the **budget** and the launch");
        notes.actionItems.push_back("Owner " + std::to_string(i + 1) + " follows up on hiring");
    }
    notes.decisions = {"Keep the launch in May", "Hire two engineers"};
    meeting.notes = std::move(notes);
    return meeting;
}

} // namespace talvora::bench
