#include "ui/dashboard/DashboardMeetings.h"

#include "ui/dashboard/MeetingText.h"

#include <algorithm>

namespace talvora::DashboardMeetings {

namespace {

} // namespace

std::string emptyTitle() { return "No meetings yet"; }

std::string emptyMessage(const std::string& displayName) {
    return "Start a recording or import an audio file. " + displayName +
           " transcribes it, labels who spoke, and writes notes \u2014 all on this computer.";
}

DateFormatter::DateFormatter(const std::string& locale, const std::string& timeZone)
    : format_(locale, timeZone, u"MMM d, h:mm a") {}

std::string DateFormatter::format(Date date) const { return format_.format(date).value_or(""); }

std::vector<const MeetingSession*> newestFirst(const std::vector<MeetingSession>& sessions) {
    std::vector<const MeetingSession*> sorted;
    sorted.reserve(sessions.size());
    for (const MeetingSession& session : sessions) sorted.push_back(&session);
    std::stable_sort(sorted.begin(), sorted.end(), [](const MeetingSession* a, const MeetingSession* b) {
        return a->createdAt.secondsSince1970 > b->createdAt.secondsSince1970;
    });
    return sorted;
}

std::vector<Row> rows(const std::vector<MeetingSession>& sessions, const DateFormatter& dates) {
    std::vector<Row> out;
    out.reserve(sessions.size());
    for (const MeetingSession* m : newestFirst(sessions)) {
        out.push_back({m->id, meetingTitle(*m), meetingSnippet(*m), dates.format(m->createdAt),
                       mmss(m->durationSeconds), m->status});
    }
    return out;
}

std::string statusText(MeetingStatus status) {
    switch (status) {
    case MeetingStatus::recording: return "Recording";
    case MeetingStatus::processing: return "Processing";
    case MeetingStatus::ready: return "Ready";
    case MeetingStatus::failed: return "Failed";
    }
    return "";
}

RecordButton recordButton(bool isProcessingMeeting, bool isMeetingRecording) {
    if (isProcessingMeeting) return {"Transcribing\u2026", "ellipsis.circle", false, false, ""};
    if (isMeetingRecording)
        return {"Finish recording", "", true, true, "Stop recording and transcribe this meeting"};
    return {"Start recording", "record.circle", true, false, ""};
}

} // namespace talvora::DashboardMeetings
