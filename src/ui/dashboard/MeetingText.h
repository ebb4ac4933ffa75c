#pragma once

#include "Meetings/MeetingSession.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// Texts made from a meeting for the meetings list and the meeting screen. Pure; any thread.

// The trimmed title, else the trimmed title of its notes, else "Untitled meeting".
std::string meetingTitle(const MeetingSession& meeting);
// The first transcript line, else the notes' summary (trimmed); nothing when both are blank.
std::optional<std::string> meetingSnippet(const MeetingSession& meeting);
// Whole minutes and seconds, "62:05"; rounded half away from zero, negative and non-finite values as 0:00.
std::string mmss(double seconds);
// The notes as Markdown sections (Summary, Key points, Decisions, Action items), those with content only,
// separated by one empty line; empty without notes.
std::string meetingNotesBodyMarkdown(const MeetingSession& meeting);
// "# <title>" over the trimmed body, for the clipboard.
std::string meetingNotesCopyMarkdown(const MeetingSession& meeting, std::string_view body);
// One "[m:ss] Speaker: text" line per transcript line, in stored order.
std::string meetingTranscriptText(const MeetingSession& meeting);

} // namespace talvora
