#include "history/DictationStatsStore.h"

#include "foundation/Text.h"
#include "history/LocalCalendar.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <set>

namespace talvora {

namespace {

std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::optional<Json> parseData(const Value& raw) {
    const Data* data = raw.asData();
    if (!data) return std::nullopt;
    return readStoredJson(*data);
}

Data encode(const OrderedJson& value) {
    std::string text = json::encodeCompact(value);
    return Data(text.begin(), text.end());
}

std::string fixed(double value, int precision) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

std::string dayKeyBefore(Date date, int days, double fallbackSeconds) {
    auto earlier = LocalCalendar::addingDays(date, -days);
    return LocalCalendar::dayKey(earlier ? *earlier : date.addingSeconds(-fallbackSeconds));
}

} // namespace

DictationStatsStore::DictationStatsStore(SettingsStore& defaults, Scheduler& main, std::string storageKey)
    : defaults_(defaults), main_(main), storageKey_(std::move(storageKey)) {
    load();
}

Connection DictationStatsStore::observeStats(std::function<void(const DictationStats&)> slot, bool fireNow) {
    return stats_.observe(std::move(slot), fireNow);
}

Connection DictationStatsStore::observeRemoteDailyWords(std::function<void(const DayCounts&)> slot,
                                                        bool fireNow) {
    return remoteDailyWords_.observe(std::move(slot), fireNow);
}

Connection DictationStatsStore::observeRemoteDailyDictations(std::function<void(const DayCounts&)> slot,
                                                             bool fireNow) {
    return remoteDailyDictations_.observe(std::move(slot), fireNow);
}

void DictationStatsStore::load() {
    if (auto raw = defaults_.object(storageKey_)) {
        auto document = parseData(*raw);
        size_t unreadable = 1;
        if (document) {
            auto decoded = DictationStats::decode(*document);
            stats_.setSilently(std::move(decoded.stats));
            unreadable = decoded.unreadableValues;
        }
        if (unreadable > 0) {
            unreadableLocalKeptAs_ = keepAside(storageKey_, *raw);
            log_.error(
                "the statistics under %s could not be read in full (%zu unreadable values); the stored "
                "value was kept as %s",
                storageKey_.c_str(), unreadable, unreadableLocalKeptAs_->c_str());
        }
    }
    if (auto raw = defaults_.object(remoteStorageKey_)) {
        auto document = parseData(*raw);
        size_t unreadable = 0;
        DayCounts words;
        DayCounts dictations;
        if (!document || !document->is_object()) {
            unreadable = 1;
        } else {
            auto readDays = [&](const char* key, DayCounts& out) {
                auto it = document->find(key);
                if (it == document->end() || it->is_null()) return;
                if (it->is_object())
                    out = decodeDayCounts(*it, unreadable);
                else
                    ++unreadable;
            };
            readDays("words", words);
            readDays("dictations", dictations);
        }
        remoteDailyWords_.setSilently(std::move(words));
        remoteDailyDictations_.setSilently(std::move(dictations));
        if (unreadable > 0) {
            unreadableRemoteKeptAs_ = keepAside(remoteStorageKey_, *raw);
            log_.error(
                "the remote statistics under %s could not be read in full (%zu unreadable values); the "
                "stored value was kept as %s",
                remoteStorageKey_.c_str(), unreadable, unreadableRemoteKeptAs_->c_str());
        }
    }
}

std::string DictationStatsStore::keepAside(const std::string& key, const Value& raw) {
    const std::string prefix = key + ".unreadable-";
    // The store may start many times before it next writes: one copy of the same value is enough.
    for (const auto& [existingKey, value] : defaults_.snapshot()) {
        if (existingKey.compare(0, prefix.size(), prefix) == 0 && value == raw) return existingKey;
    }
    std::time_t t = static_cast<std::time_t>(std::floor(main_.wallNow().secondsSince1970));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string asideKey = prefix + stamp;
    for (int n = 2; defaults_.contains(asideKey); ++n) asideKey = prefix + stamp + "-" + std::to_string(n);
    defaults_.set(asideKey, raw);
    return asideKey;
}

void DictationStatsStore::persist() { defaults_.set(storageKey_, Value(encode(stats_.get().toJson()))); }

void DictationStatsStore::persistRemote() {
    OrderedJson object = OrderedJson::object();
    object["words"] = OrderedJson(remoteDailyWords_.get());
    object["dictations"] = OrderedJson(remoteDailyDictations_.get());
    defaults_.set(remoteStorageKey_, Value(encode(object)));
}

void DictationStatsStore::record(std::string_view text, Date date) {
    std::int64_t words = wordCount(text);
    if (words <= 0) return;
    DictationStats stats = stats_.get();
    stats.totalWords = addSaturating(stats.totalWords, words);
    stats.totalDictations = addSaturating(stats.totalDictations, 1);
    const std::string today = LocalCalendar::dayKey(date);
    stats.dailyWords[today] = addSaturating(stats.dailyWords[today], words);
    stats.dailyDictations[today] = addSaturating(stats.dailyDictations[today], 1);

    // Day keys sort as text, so everything below the cutoff key is older than the retained days.
    const std::string cutoffKey = dayKeyBefore(date, kRetainedDays, 86'400.0 * kRetainedDays);
    for (DayCounts* counts : {&stats.dailyWords, &stats.dailyDictations})
        counts->erase(counts->begin(), counts->lower_bound(cutoffKey));

    const std::string yesterday = dayKeyBefore(date, 1, 86'400.0);
    if (stats.lastDictationDay == today) {
        // Same day: the streak stands.
    } else if (stats.lastDictationDay == yesterday) {
        stats.currentStreak = addSaturating(stats.currentStreak, 1);
    } else {
        stats.currentStreak = 1;
    }
    stats.longestStreak = std::max(stats.longestStreak, stats.currentStreak);
    stats.lastDictationDay = today;

    stats_.set(std::move(stats));
    persist();
}

void DictationStatsStore::setRemoteDays(const std::vector<DayBucket>& buckets) {
    DayCounts words;
    DayCounts dictations;
    for (const auto& bucket : buckets) {
        words[bucket.day] = addSaturating(words[bucket.day], std::max<std::int64_t>(bucket.words, 0));
        dictations[bucket.day] =
            addSaturating(dictations[bucket.day], std::max<std::int64_t>(bucket.dictations, 0));
    }
    remoteDailyWords_.set(std::move(words));
    remoteDailyDictations_.set(std::move(dictations));
    persistRemote();
}

void DictationStatsStore::clearRemoteDays() {
    remoteDailyWords_.set({});
    remoteDailyDictations_.set({});
    persistRemote();
}

std::vector<DayBucket> DictationStatsStore::localDayBuckets(std::optional<size_t> lastDays) const {
    const DictationStats& stats = stats_.get();
    std::set<std::string> days;
    for (const auto& [day, count] : stats.dailyWords) days.insert(day);
    for (const auto& [day, count] : stats.dailyDictations) days.insert(day);
    auto first = days.begin();
    if (lastDays && *lastDays < days.size()) std::advance(first, days.size() - *lastDays);
    std::vector<DayBucket> buckets;
    for (auto it = first; it != days.end(); ++it) {
        auto words = stats.dailyWords.find(*it);
        auto dictations = stats.dailyDictations.find(*it);
        buckets.push_back({*it, words == stats.dailyWords.end() ? 0 : words->second,
                           dictations == stats.dailyDictations.end() ? 0 : dictations->second});
    }
    return buckets;
}

std::int64_t DictationStatsStore::combinedTotalWords() const {
    std::int64_t total = stats_.get().totalWords;
    for (const auto& [day, words] : remoteDailyWords_.get()) total = addSaturating(total, words);
    return total;
}

std::int64_t DictationStatsStore::combinedTotalDictations() const {
    std::int64_t total = stats_.get().totalDictations;
    for (const auto& [day, dictations] : remoteDailyDictations_.get())
        total = addSaturating(total, dictations);
    return total;
}

std::int64_t DictationStatsStore::sum(const DayCounts& counts, Date from, Date through) {
    const std::string lower = LocalCalendar::dayKey(from);
    const std::string upper = LocalCalendar::dayKey(through);
    std::int64_t total = 0;
    if (upper < lower) return 0;
    for (auto it = counts.lower_bound(lower); it != counts.end() && it->first <= upper; ++it)
        total = addSaturating(total, it->second);
    return total;
}

std::int64_t DictationStatsStore::combinedWords(Date from, Date through) const {
    return addSaturating(sum(stats_.get().dailyWords, from, through),
                         sum(remoteDailyWords_.get(), from, through));
}

std::int64_t DictationStatsStore::combinedDictations(Date from, Date through) const {
    return addSaturating(sum(stats_.get().dailyDictations, from, through),
                         sum(remoteDailyDictations_.get(), from, through));
}

std::vector<std::string> DictationStatsStore::activeDays() const {
    // Any day with a words entry counts, whatever its value; the dictation maps play no part.
    std::set<std::string> days;
    for (const auto& [day, words] : stats_.get().dailyWords) days.insert(day);
    for (const auto& [day, words] : remoteDailyWords_.get()) days.insert(day);
    return {days.begin(), days.end()};
}

std::int64_t DictationStatsStore::combinedLongestStreak() const {
    std::int64_t best = 0;
    std::int64_t run = 0;
    const std::string* previous = nullptr;
    const auto days = activeDays();
    for (const auto& day : days) {
        bool continues = false;
        if (previous) {
            auto start = LocalCalendar::dateFromDayKey(*previous);
            auto next = start ? LocalCalendar::addingDays(*start, 1) : std::nullopt;
            continues = next && LocalCalendar::dayKey(*next) == day;
        }
        run = continues ? run + 1 : 1;
        best = std::max(best, run);
        previous = &day;
    }
    return std::max(best, stats_.get().longestStreak);
}

std::int64_t DictationStatsStore::derivedCurrentStreak() const {
    const auto days = activeDays();
    if (days.empty()) return 0;
    auto active = [&days](Date date) {
        return std::binary_search(days.begin(), days.end(), LocalCalendar::dayKey(date));
    };
    Date cursor = main_.wallNow();
    if (!active(cursor)) {
        if (auto yesterday = LocalCalendar::addingDays(cursor, -1)) cursor = *yesterday;
        if (!active(cursor)) return 0;
    }
    std::int64_t count = 0;
    while (active(cursor)) {
        ++count;
        auto previous = LocalCalendar::addingDays(cursor, -1);
        if (!previous) break;
        cursor = *previous;
    }
    return count;
}

bool DictationStatsStore::streakIsLive() const {
    const std::string& last = stats_.get().lastDictationDay;
    if (last.empty()) return false;
    Date now = main_.wallNow();
    if (last == LocalCalendar::dayKey(now)) return true;
    auto yesterday = LocalCalendar::addingDays(now, -1);
    return last == LocalCalendar::dayKey(yesterday ? *yesterday : now);
}

std::int64_t DictationStatsStore::combinedCurrentStreak() const {
    std::int64_t derived = derivedCurrentStreak();
    return streakIsLive() ? std::max(derived, stats_.get().currentStreak) : derived;
}

std::string DictationStatsStore::abbreviated(std::int64_t count) {
    if (count >= 1'000'000) return fixed(static_cast<double>(count) / 1'000'000.0, 1) + "M";
    if (count >= 10'000) return fixed(static_cast<double>(count) / 1'000.0, 0) + "K";
    if (count >= 1'000) return fixed(static_cast<double>(count) / 1'000.0, 1) + "K";
    return std::to_string(count);
}

std::int64_t DictationStatsStore::wordCount(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int64_t words = 0;
    bool inWord = false;
    auto visit = [&](char32_t first) {
        // A character is a separator by its first scalar, so a combining mark stays with its base.
        bool separator = text::isWhitespaceOrNewline(first);
        if (!separator && !inWord) ++words;
        inWord = !separator;
    };
    if (U_FAILURE(status)) {
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1))
            visit(static_cast<char32_t>(unicode.char32At(i)));
        return words;
    }
    characters->setText(unicode);
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next())
        visit(static_cast<char32_t>(unicode.char32At(start)));
    return words;
}

} // namespace talvora
