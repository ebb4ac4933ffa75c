#pragma once

#include "foundation/Date.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The track a transcript line came from: the microphone, or the system audio (an imported file too).
enum class MeetingSpeaker { you, others };
inline constexpr MeetingSpeaker kAllMeetingSpeakers[] = {MeetingSpeaker::you, MeetingSpeaker::others};

// Where a meeting stands: recording, waiting for or in processing, done with a transcript, or given up.
enum class MeetingStatus { recording, processing, ready, failed };

// The stored strings ("you", "recording", ...) and back; nothing for any other string.
const char* storedString(MeetingSpeaker speaker);
const char* storedString(MeetingStatus status);
std::optional<MeetingSpeaker> meetingSpeaker(std::string_view stored);
std::optional<MeetingStatus> meetingStatus(std::string_view stored);

// One timed piece of recognised text; times are seconds from the start of the track's audio file.
struct TimedWord {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const TimedWord&) const = default;
};

// One line of the merged transcript: consecutive words of one speaker.
struct MeetingSegment {
    Uuid id;
    MeetingSpeaker speaker = MeetingSpeaker::you;
    std::string text;
    double start = 0;
    double end = 0;
    std::vector<TimedWord> words;

    bool operator==(const MeetingSegment&) const = default;
};

// Notes the language model wrote for a meeting.
struct MeetingNotes {
    std::string title;
    std::string summary;
    std::vector<std::string> keyPoints;
    std::vector<std::string> decisions;
    std::vector<std::string> actionItems;

    bool operator==(const MeetingNotes&) const = default;
};

// One recorded or imported meeting. A plain value: the store keeps the list, callers change copies.
struct MeetingSession {
    Uuid id;
    // Whole seconds once the record has been stored.
    Date createdAt;
    double durationSeconds = 0;
    MeetingStatus status = MeetingStatus::recording;
    std::string title;
    // File names (no folders) inside the meeting's folder.
    std::optional<std::string> micAudioFileName;
    std::optional<std::string> systemAudioFileName;
    std::vector<MeetingSegment> segments;
    std::optional<MeetingNotes> notes;
    // The user's own notes, in the notes editor's Markdown.
    std::optional<std::string> editedNotesMarkdown;
    // Custom names keyed by the speaker's stored string.
    std::map<std::string, std::string> speakerNames;
    std::optional<std::string> errorMessage;
    // Recorded with "meeting apps only" while no meeting application played anything: the other
    // participants' track is silence. Stored only when set.
    bool noMeetingAudio = false;

    bool operator==(const MeetingSession&) const = default;

    // The name shown for a speaker's lines: the custom name exactly as stored when it is not blank
    // (spaces and tabs only), else "You" or "Others".
    std::string displayName(MeetingSpeaker speaker) const;

    // The stored JSON object. Fails only for a number that JSON cannot hold (not finite).
    Result<Json> toJson() const;
    // Reads a stored object; the error names the first field that could not be read.
    static Result<MeetingSession> fromJson(const Json& object);
};

// The names this application gives a meeting's audio files inside the meeting's folder. A record names
// its files by these; a name read from a record is used as a path only when it is one of them, so a
// damaged or hostile index cannot point outside the meeting's folder.
namespace meetingAudio {
inline constexpr const char* kMicrophoneFileName = "mic.wav";
inline constexpr const char* kSystemFileName = "system.wav";
inline constexpr const char* kImportedPrefix = "imported.";
inline constexpr const char* kDefaultImportExtension = "m4a";
// Extensions of imported files are kept as they are (case too), within these bounds.
inline constexpr size_t kMaxImportExtensionLength = 16;

// "mic.wav", "system.wav", or "imported." followed by 1 to 16 ASCII letters and digits.
bool isOwnFileName(std::string_view name);
// The stored name of an imported file: "imported." plus the source's extension, "m4a" when it has
// none. Nothing when the extension is not plain letters and digits (or is too long) to be stored so.
std::optional<std::string> importedFileName(const std::filesystem::path& source);
} // namespace meetingAudio

namespace meetingTime {
// "2025-03-14T09:26:53Z": UTC, whole seconds (fractions are dropped).
std::string internetDateTime(Date date);
// Reads that form, also with fractions of a second or an offset ("+02:00"); nothing otherwise.
std::optional<Date> parseInternetDateTime(std::string_view text);
} // namespace meetingTime

} // namespace talvora
