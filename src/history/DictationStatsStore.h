#pragma once

#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "history/DayBucket.h"
#include "history/DictationStats.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Counts what the user dictates: this device's totals, day counts and streak (the local record), plus
// the day counts the account service reports for the user's other devices (the remote record), and the
// figures that combine both. Both records are JSON data values in the user defaults. Main thread only;
// the application creates one store and hands it to the controller, the dashboard and the account sync.
//
// A stored record that cannot be read in full keeps what is readable, and the stored value is first
// copied to "<key>.unreadable-<UTC time>", so the next write never loses data we could not read.
class DictationStatsStore {
public:
    static constexpr const char* kStorageKey = "dictation_stats_v1";
    static constexpr const char* kRemoteStorageKey = "dictation_stats_remote_v1";
    // Day counts older than this many days before a recording are dropped.
    static constexpr int kRetainedDays = 400;

    // Loads both records; writes nothing but the copies of unreadable values. `main` is the clock for
    // the current streak.
    DictationStatsStore(SettingsStore& defaults, Scheduler& main, std::string storageKey = kStorageKey);
    DictationStatsStore(const DictationStatsStore&) = delete;
    DictationStatsStore& operator=(const DictationStatsStore&) = delete;

    const std::string& storageKey() const { return storageKey_; }
    const std::string& remoteStorageKey() const { return remoteStorageKey_; }

    const DictationStats& stats() const { return stats_.get(); }
    const DayCounts& remoteDailyWords() const { return remoteDailyWords_.get(); }
    const DayCounts& remoteDailyDictations() const { return remoteDailyDictations_.get(); }
    [[nodiscard]] Connection observeStats(std::function<void(const DictationStats&)> slot,
                                          bool fireNow = false);
    [[nodiscard]] Connection observeRemoteDailyWords(std::function<void(const DayCounts&)> slot,
                                                     bool fireNow = false);
    [[nodiscard]] Connection observeRemoteDailyDictations(std::function<void(const DayCounts&)> slot,
                                                          bool fireNow = false);

    // Counts one dictation of `text` on the day of `date`: totals, the day's counts, pruning and the
    // streak, then writes the local record once. A text without words changes nothing.
    void record(std::string_view text, Date date);
    // Replaces both remote maps (negative counts stored as 0, repeated days added) and writes them.
    void setRemoteDays(const std::vector<DayBucket>& buckets);
    void clearRemoteDays();
    // Local days, oldest first; only the newest `lastDays` of them when given. Never a remote day.
    std::vector<DayBucket> localDayBuckets(std::optional<size_t> lastDays = std::nullopt) const;

    std::int64_t combinedTotalWords() const;
    std::int64_t combinedTotalDictations() const;
    // Local plus remote counts of the days from `from`'s day through `through`'s day, both included.
    std::int64_t combinedWords(Date from, Date through) const;
    std::int64_t combinedDictations(Date from, Date through) const;
    // The longest run of consecutive active days (local or remote), never less than the recorded one.
    std::int64_t combinedLongestStreak() const;
    // The run of active days ending today or yesterday; a live local streak is never shown shorter.
    std::int64_t combinedCurrentStreak() const;

    // Compact count text: "999", "1.5K", "12K", "1.2M" (always a full stop, whatever the locale).
    static std::string abbreviated(std::int64_t count);
    // Pieces of text between white space and line breaks, by user-perceived characters.
    static std::int64_t wordCount(std::string_view text);

    // Where an unreadable stored value was copied at load, if one was.
    const std::optional<std::string>& unreadableLocalValueKeptAs() const { return unreadableLocalKeptAs_; }
    const std::optional<std::string>& unreadableRemoteValueKeptAs() const { return unreadableRemoteKeptAs_; }

private:
    void load();
    void persist();
    void persistRemote();
    std::string keepAside(const std::string& key, const Value& raw);
    std::int64_t derivedCurrentStreak() const;
    bool streakIsLive() const;
    std::vector<std::string> activeDays() const;
    static std::int64_t sum(const DayCounts& counts, Date from, Date through);

    SettingsStore& defaults_;
    Scheduler& main_;
    std::string storageKey_;
    std::string remoteStorageKey_ = kRemoteStorageKey;
    Logger log_{"DictationStats"};
    Published<DictationStats> stats_;
    Published<DayCounts> remoteDailyWords_;
    Published<DayCounts> remoteDailyDictations_;
    std::optional<std::string> unreadableLocalKeptAs_;
    std::optional<std::string> unreadableRemoteKeptAs_;
};

} // namespace talvora
