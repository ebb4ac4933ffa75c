#include "ui/dashboard/MeetingText.h"

#include "foundation/Text.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace talvora {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::trimmed(s)); }

std::string bulletSection(const char* heading, const std::vector<std::string>& items) {
    std::string section = heading;
    for (const std::string& item : items) section += "\n- " + item;
    return section;
}

} // namespace

std::string meetingTitle(const MeetingSession& meeting) {
    if (std::string title = trimmed(meeting.title); !title.empty()) return title;
    if (meeting.notes) {
        if (std::string title = trimmed(meeting.notes->title); !title.empty()) return title;
    }
    return "Untitled meeting";
}

std::optional<std::string> meetingSnippet(const MeetingSession& meeting) {
    if (!meeting.segments.empty()) {
        if (std::string first = trimmed(meeting.segments.front().text); !first.empty()) return first;
    }
    if (meeting.notes) {
        if (std::string summary = trimmed(meeting.notes->summary); !summary.empty()) return summary;
    }
    return std::nullopt;
}

std::string mmss(double seconds) {
    // Far beyond any recording; keeps the conversion below defined for absurd stored values.
    constexpr double kLargest = 1e15;
    double whole = std::isfinite(seconds) ? std::round(seconds) : 0;
    if (whole < 0) whole = 0;
    if (whole > kLargest) whole = kLargest;
    const long long n = static_cast<long long>(whole);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    return text;
}

std::string meetingNotesBodyMarkdown(const MeetingSession& meeting) {
    if (!meeting.notes) return "";
    const MeetingNotes& notes = *meeting.notes;
    std::vector<std::string> sections;
    if (std::string summary = trimmed(notes.summary); !summary.empty())
        sections.push_back("## Summary\n" + summary);
    if (!notes.keyPoints.empty()) sections.push_back(bulletSection("## Key points", notes.keyPoints));
    if (!notes.decisions.empty()) sections.push_back(bulletSection("## Decisions", notes.decisions));
    if (!notes.actionItems.empty()) sections.push_back(bulletSection("## Action items", notes.actionItems));
    std::string body;
    for (const std::string& section : sections) {
        if (!body.empty()) body += "\n\n";
        body += section;
    }
    return body;
}

std::string meetingNotesCopyMarkdown(const MeetingSession& meeting, std::string_view body) {
    const std::string heading = "# " + meetingTitle(meeting) + "\n";
    const std::string trimmedBody = trimmed(body);
    return trimmedBody.empty() ? heading : heading + "\n" + trimmedBody + "\n";
}

std::string meetingTranscriptText(const MeetingSession& meeting) {
    std::string text;
    for (const MeetingSegment& segment : meeting.segments) {
        if (!text.empty()) text += '\n';
        text += "[" + mmss(segment.start) + "] " + meeting.displayName(segment.speaker) + ": " + segment.text;
    }
    return text;
}

} // namespace talvora
