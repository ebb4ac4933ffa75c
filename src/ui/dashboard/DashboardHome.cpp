#include "ui/dashboard/DashboardHome.h"

#include "app/AppState.h"
#include "foundation/Text.h"
#include "history/DictationStatsStore.h"
#include "history/LocalCalendar.h"
#include "history/SavedAudioFileName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace talvora {

namespace {

// Spaces and tabs only: a line break inside a name or a query is part of it.
std::string_view trimmedSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

// ---- Greeting ----

std::string dashboardFirstName(std::string_view fullName) {
    const std::string_view trimmed = trimmedSpacesAndTabs(fullName);
    size_t start = 0;
    while (start < trimmed.size()) {
        const size_t end = std::min(trimmed.find(' ', start), trimmed.size());
        if (end > start) return std::string(trimmed.substr(start, end - start));
        start = end + 1;
    }
    return std::string(trimmed);
}

std::string dashboardGreeting(std::string_view fullName, bool returning) {
    const std::string first = dashboardFirstName(fullName);
    const std::string welcome = returning ? "Welcome back" : "Welcome";
    return first.empty() ? welcome : welcome + ", " + first;
}

// ---- Time range ----

std::string_view rawValue(DashboardStatsRange range) {
    switch (range) {
    case DashboardStatsRange::allTime: return "allTime";
    case DashboardStatsRange::today: return "today";
    case DashboardStatsRange::threeDays: return "threeDays";
    case DashboardStatsRange::sevenDays: return "sevenDays";
    case DashboardStatsRange::thirtyDays: return "thirtyDays";
    case DashboardStatsRange::custom: return "custom";
    }
    return "allTime";
}

std::optional<DashboardStatsRange> dashboardStatsRange(std::string_view raw) {
    for (auto range : kAllDashboardStatsRanges)
        if (rawValue(range) == raw) return range;
    return std::nullopt;
}

std::string_view menuLabel(DashboardStatsRange range) {
    switch (range) {
    case DashboardStatsRange::allTime: return "All";
    case DashboardStatsRange::today: return "Today";
    case DashboardStatsRange::threeDays: return "3d";
    case DashboardStatsRange::sevenDays: return "7d";
    case DashboardStatsRange::thirtyDays: return "30d";
    case DashboardStatsRange::custom: return "Custom";
    }
    return "All";
}

Date startOfLocalDay(Date date) {
    return LocalCalendar::dateFromDayKey(LocalCalendar::dayKey(date)).value_or(date);
}

Date initialCustomRangeStart(Date now) { return LocalCalendar::addingDays(now, -6).value_or(now); }

std::optional<DashboardDayRange> dashboardDayRange(DashboardStatsRange range, Date now, Date customStart,
                                                   Date customEnd) {
    const Date today = startOfLocalDay(now);
    auto lastDays = [&today](int back) {
        return DashboardDayRange{LocalCalendar::addingDays(today, -back).value_or(today), today};
    };
    switch (range) {
    case DashboardStatsRange::allTime: return std::nullopt;
    case DashboardStatsRange::today: return lastDays(0);
    case DashboardStatsRange::threeDays: return lastDays(2);
    case DashboardStatsRange::sevenDays: return lastDays(6);
    case DashboardStatsRange::thirtyDays: return lastDays(29);
    case DashboardStatsRange::custom: {
        const Date a = startOfLocalDay(customStart);
        const Date b = startOfLocalDay(customEnd);
        return DashboardDayRange{std::min(a, b), std::max(a, b)};
    }
    }
    return std::nullopt;
}

// ---- Statistics ----

DashboardStatLines dashboardStatLines(const DictationStatsStore& stats,
                                      const std::optional<DashboardDayRange>& range) {
    const std::int64_t words =
        range ? stats.combinedWords(range->first, range->last) : stats.combinedTotalWords();
    const std::int64_t dictations =
        range ? stats.combinedDictations(range->first, range->last) : stats.combinedTotalDictations();
    return {DictationStatsStore::abbreviated(words), std::to_string(dictations),
            stats.combinedCurrentStreak(), stats.combinedLongestStreak()};
}

std::string_view streakLabel(std::int64_t days) { return days == 1 ? "day streak" : "days streak"; }

// ---- Microphone card ----

std::vector<DashboardMicrophoneEntry> dashboardMicrophoneEntries(const std::vector<AudioDevice>& devices) {
    std::vector<DashboardMicrophoneEntry> entries{{kSystemDefaultMicrophone, "System Default"}};
    for (const auto& device : devices) entries.push_back({device.uid, device.name});
    return entries;
}

std::string dashboardMicrophoneSelection(const std::string& selectedID) {
    return selectedID.empty() ? std::string(kSystemDefaultMicrophone) : selectedID;
}

std::optional<std::string> dashboardMicrophoneCaption(const std::string& selectedID,
                                                      bool selectedIsUnavailable,
                                                      const std::optional<std::string>& recentlySwitchedName,
                                                      const std::string& effectiveName) {
    if (selectedIsUnavailable) return "Not connected \u2014 using " + effectiveName;
    if (recentlySwitchedName) return "Switched to " + *recentlySwitchedName + " when it connected";
    if (!selectedID.empty() && selectedID != kSystemDefaultMicrophone) return std::nullopt;
    if (effectiveName.empty()) return std::nullopt;
    return "Currently " + effectiveName;
}

// ---- History ----

std::string dashboardTranscript(const PipelineHistoryItem& item) {
    const std::string_view cleaned = text::trimmed(item.postProcessedTranscript);
    if (!cleaned.empty()) return std::string(cleaned);
    return std::string(text::trimmed(item.rawTranscript));
}

bool isDismissedWithSavedAudio(const PipelineHistoryItem& item) {
    return item.postProcessingStatus == AppState::dismissedStatus && item.audioFileName &&
           !item.audioFileName->empty();
}

std::string dashboardTimeText(Date timestamp, const LocalizedDateFormat& shortTime) {
    // Whole minutes, as the clock showed them when the run started.
    return shortTime.format(Date{std::floor(timestamp.secondsSince1970)}).value_or(std::string());
}

DashboardHistoryIndex::DashboardHistoryIndex(const std::vector<PipelineHistoryItem>& history) {
    entries_.reserve(history.size());
    for (size_t i = 0; i < history.size(); ++i) {
        const PipelineHistoryItem& item = history[i];
        std::string transcript = dashboardTranscript(item);
        const bool dismissed = isDismissedWithSavedAudio(item);
        if (transcript.empty() && !dismissed) continue;
        std::string lowered = text::lowercased(transcript);
        entries_.push_back({i, item.timestamp, std::move(transcript), std::move(lowered), dismissed});
    }
}

std::vector<std::size_t> DashboardHistoryIndex::filter(const std::optional<DashboardDayRange>& range,
                                                       std::string_view query) const {
    std::optional<Date> end;
    if (range) end = LocalCalendar::addingDays(range->last, 1).value_or(range->last);
    const bool searches = !trimmedSpacesAndTabs(query).empty();
    const std::string needle = searches ? text::lowercased(query) : std::string();

    std::vector<std::size_t> kept;
    kept.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (range && (entry.timestamp < range->first || !(entry.timestamp < *end))) continue;
        if (searches && entry.lowered.find(needle) == std::string::npos) continue;
        kept.push_back(i);
    }
    return kept;
}

// ---- Dismissed runs ----

std::optional<double> savedAudioDuration(const std::optional<std::filesystem::path>& audioFolder,
                                         const std::optional<std::string>& fileName) {
    if (!audioFolder || !fileName) return std::nullopt;
    // Only a name of our own form points at a file; an empty or foreign name points at nothing.
    const auto file = SavedAudioFileName::path(*audioFolder, *fileName);
    if (!file) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(*file, ec);
    if (ec) return std::nullopt;
    constexpr std::uintmax_t kHeader = 44;
    if (size < kHeader) return 0.0;
    return static_cast<double>(size - kHeader) / 32000.0;
}

std::string minutesAndSeconds(double seconds) {
    const auto whole = static_cast<long long>(std::round(seconds));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

std::string dismissedSummary(std::optional<double> duration) {
    if (!duration) return "This transcription was dismissed.";
    return "This transcription (" + minutesAndSeconds(*duration) + ") was dismissed.";
}

} // namespace talvora
