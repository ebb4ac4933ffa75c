#pragma once

#include "Transcription/AudioDevice.h"
#include "foundation/Date.h"
#include "foundation/DateFormat.h"
#include "history/PipelineHistoryItem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class DictationStatsStore;

// ---- Greeting ----

// The first word of the account's full name: spaces and tabs trimmed, split at spaces; empty when the
// name is empty or blank.
std::string dashboardFirstName(std::string_view fullName);
// "Welcome back, <first name>", or "Welcome back" without a name; "Welcome" instead for a user who has
// not dictated yet (the dashboard that opens after setup is their first visit).
std::string dashboardGreeting(std::string_view fullName, bool returning = true);

// ---- Time range ----

// The time range the home page's statistics and history follow. Never stored.
enum class DashboardStatsRange { allTime, today, threeDays, sevenDays, thirtyDays, custom };

inline constexpr std::array<DashboardStatsRange, 6> kAllDashboardStatsRanges = {
    DashboardStatsRange::allTime,   DashboardStatsRange::today,      DashboardStatsRange::threeDays,
    DashboardStatsRange::sevenDays, DashboardStatsRange::thirtyDays, DashboardStatsRange::custom};

std::string_view rawValue(DashboardStatsRange range);
// Exactly the six raw values ("allTime", "today", …); nothing for any other text.
std::optional<DashboardStatsRange> dashboardStatsRange(std::string_view raw);
// "All", "Today", "3d", "7d", "30d", "Custom".
std::string_view menuLabel(DashboardStatsRange range);

// A span of whole local days: both ends are starts of days and the last day counts whole.
struct DashboardDayRange {
    Date first;
    Date last;
    bool operator==(const DashboardDayRange&) const = default;
};

// The start of the local day of `date` (the date itself if the calendar cannot say).
Date startOfLocalDay(Date date);
// Where the custom range starts when the page opens: six calendar days before now, same time of day.
Date initialCustomRangeStart(Date now);
// The days a range covers at `now`: nothing for all time; the preset ranges end today; a custom range
// runs from the earlier to the later of the two picked days.
std::optional<DashboardDayRange> dashboardDayRange(DashboardStatsRange range, Date now, Date customStart,
                                                   Date customEnd);

// ---- Statistics ----

struct DashboardStatLines {
    std::string words;      // abbreviated: 1234 reads "1.2K"
    std::string dictations; // plain digits, never abbreviated
    std::int64_t currentStreak = 0;
    std::int64_t longestStreak = 0;
    bool operator==(const DashboardStatLines&) const = default;
};

// Words and dictations follow the range (all-time totals without one); the streaks always cover all days.
DashboardStatLines dashboardStatLines(const DictationStatsStore& stats,
                                      const std::optional<DashboardDayRange>& range);
// "day streak" for exactly one day, "days streak" otherwise.
std::string_view streakLabel(std::int64_t days);

// ---- Microphone card ----

// "default" stands for the system default input.
inline constexpr const char* kSystemDefaultMicrophone = "default";

struct DashboardMicrophoneEntry {
    std::string value; // "default" or the device's UID
    std::string label;
    bool operator==(const DashboardMicrophoneEntry&) const = default;
};

// "System Default" first, then every device in the list's order.
std::vector<DashboardMicrophoneEntry> dashboardMicrophoneEntries(const std::vector<AudioDevice>& devices);
// The menu's value for the stored choice: an empty choice reads as the system default.
std::string dashboardMicrophoneSelection(const std::string& selectedID);
// The line under the menu, when there is one.
std::optional<std::string> dashboardMicrophoneCaption(const std::string& selectedID,
                                                      bool selectedIsUnavailable,
                                                      const std::optional<std::string>& recentlySwitchedName,
                                                      const std::string& effectiveName);

// ---- History ----

// The run's text: the cleaned transcript trimmed, else the raw transcript trimmed (possibly empty).
std::string dashboardTranscript(const PipelineHistoryItem& item);
// A run the user dismissed before transcription whose recording was kept. An empty stored file name
// keeps nothing: it names no recording.
bool isDismissedWithSavedAudio(const PipelineHistoryItem& item);
// The time of day as the list shows it: the locale's short time ("9:05 AM", "09:05").
std::string dashboardTimeText(Date timestamp, const LocalizedDateFormat& shortTime);

// The runs worth listing, prepared once per history change so that a keystroke in the search field or a
// change of range only has to compare.
class DashboardHistoryIndex {
public:
    struct Entry {
        std::size_t historyIndex = 0; // position in the history the index was built from
        Date timestamp;
        std::string transcript;
        std::string lowered; // the transcript lower-cased, for the search
        bool dismissed = false;
    };

    DashboardHistoryIndex() = default;
    // Keeps the runs with text and the dismissed runs with saved audio, in the history's order.
    explicit DashboardHistoryIndex(const std::vector<PipelineHistoryItem>& history);

    const std::vector<Entry>& entries() const { return entries_; }

    // The positions in entries() of the runs inside the days of `range` (the next midnight excluded)
    // whose transcript contains the lower-cased query. A query of only spaces and tabs searches nothing;
    // any other query is matched as typed, so a leading space stays part of it.
    std::vector<std::size_t> filter(const std::optional<DashboardDayRange>& range,
                                    std::string_view query) const;

private:
    std::vector<Entry> entries_;
};

// ---- Dismissed runs ----

// The length of a kept recording (16 kHz mono 16-bit WAV after a 44-byte header) from its file size;
// nothing without a name, for a name that is not one of ours, or when the file cannot be read.
std::optional<double> savedAudioDuration(const std::optional<std::filesystem::path>& audioFolder,
                                         const std::optional<std::string>& fileName);
// Whole seconds (halves rounded up) as "m:ss"; minutes are not capped.
std::string minutesAndSeconds(double seconds);
// "This transcription (0:42) was dismissed." or, without a length, "This transcription was dismissed."
std::string dismissedSummary(std::optional<double> duration);

} // namespace talvora
