#pragma once

#include "Meetings/MeetingSession.h"
#include "foundation/DateFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// What the dashboard's meetings page shows, worked out from the stored meetings and the recording state.
// Pure logic; the page's model turns it into properties.
namespace DashboardMeetings {

inline constexpr const char* kTitle = "Meetings";
inline constexpr const char* kImportLabel = "Import audio\u2026";
inline constexpr const char* kImportDialogTitle = "Import";
inline constexpr const char* kImportDialogMessage =
    "Choose a meeting recording to transcribe (WAV, M4A, or MP3).";
// The open dialog's filter: WAV, MPEG-4 and MP3 audio.
inline constexpr const char* kImportNameFilter = "Audio recordings (*.wav *.m4a *.mp3)";

inline constexpr const char* kSubtitle =
    "Record meetings. Get notes and transcripts \u2014 all on this computer.";
std::string emptyTitle();
std::string emptyMessage(const std::string& displayName);

// One row of the list.
struct Row {
    Uuid id;
    std::string title;
    std::optional<std::string> snippet;
    std::string dateText;
    std::string durationText;
    MeetingStatus status = MeetingStatus::recording;

    bool operator==(const Row&) const = default;
};

// Turns a creation time into the row's date, "Mar 14, 9:26 AM" in the user's locale and time zone.
class DateFormatter {
public:
    // `locale`: a BCP 47 identifier ("en-US"); `timeZone`: an Olson name, empty for the system's zone.
    explicit DateFormatter(const std::string& locale, const std::string& timeZone = "");

    std::string format(Date date) const;

private:
    LocalizedDateFormat format_;
};

// The meetings newest first; meetings made at the same moment keep their stored order.
std::vector<const MeetingSession*> newestFirst(const std::vector<MeetingSession>& sessions);
std::vector<Row> rows(const std::vector<MeetingSession>& sessions, const DateFormatter& dates);

// The status chip's text: "Recording", "Processing", "Ready", "Failed".
std::string statusText(MeetingStatus status);

// The header's record button for the coordinator's state.
struct RecordButton {
    std::string label;
    // A symbol name of the design kit; empty for the red recording dot.
    std::string symbol;
    bool enabled = true;
    bool recordingDot = false;
    std::string tooltip;

    bool operator==(const RecordButton&) const = default;
};
RecordButton recordButton(bool isProcessingMeeting, bool isMeetingRecording);

} // namespace DashboardMeetings
} // namespace talvora
