#include "ui/dashboard/DashboardMeetings.h"

#include "ui/dashboard/MeetingText.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace talvora::DashboardMeetings {

namespace {

std::u16string utf16(const std::string& s) {
    std::u16string out(s.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, s.data(),
                  static_cast<int32_t>(s.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string utf8(const UChar* s, int32_t length) {
    std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, s, length, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(written) : 0);
    return out;
}

} // namespace

std::string emptyTitle() { return "No meetings yet"; }

std::string emptyMessage(const std::string& displayName) {
    return "Start a recording or import an audio file. " + displayName +
           " transcribes it, labels who spoke, and writes notes \u2014 all on this computer.";
}

DateFormatter::DateFormatter(const std::string& locale, const std::string& timeZone) {
    char icuLocale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(locale.c_str(), icuLocale, sizeof icuLocale, nullptr, &status);
    if (U_FAILURE(status)) icuLocale[0] = '\0';
    status = U_ZERO_ERROR;
    const std::u16string pattern = u"MMM d, h:mm a";
    const std::u16string zone = utf16(timeZone);
    format_ = udat_open(UDAT_PATTERN, UDAT_PATTERN, icuLocale[0] ? icuLocale : nullptr,
                        zone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                        zone.empty() ? -1 : static_cast<int32_t>(zone.size()),
                        reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()),
                        &status);
    if (U_FAILURE(status)) format_ = nullptr;
}

DateFormatter::~DateFormatter() {
    if (format_) udat_close(static_cast<UDateFormat*>(format_));
}

std::string DateFormatter::format(Date date) const {
    if (!format_) return "";
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(static_cast<const UDateFormat*>(format_),
                                       date.secondsSince1970 * 1000.0, buffer, 128, nullptr, &status);
    if (U_FAILURE(status)) return "";
    return utf8(buffer, length);
}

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

std::string detailSubtitle(const MeetingSession& meeting, const DateFormatter& dates) {
    std::string line = dates.format(meeting.createdAt) + " \u00b7 " + mmss(meeting.durationSeconds);
    if (meeting.status != MeetingStatus::ready) line += " \u00b7 " + statusText(meeting.status);
    return line;
}

} // namespace talvora::DashboardMeetings
