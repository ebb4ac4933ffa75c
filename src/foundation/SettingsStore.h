#pragma once

#include "foundation/Json.h"
#include "foundation/JsonReader.h"
#include "foundation/Log.h"
#include "foundation/Signal.h"
#include "foundation/Value.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvora {

// The application's user defaults: one JSON document of typed values, read once at start, kept in
// memory, and written atomically as soon as a value changes (on a writer thread, so callers never
// wait for the disk). A value of another type than the one asked for reads as absent.
//
// A damaged file is moved aside (and logged) and the store starts empty; single entries it cannot
// read are kept as they are in the file and never overwritten by accident.
class SettingsStore {
public:
    // A longer file is damaged (it is read whole at start).
    static constexpr std::size_t kMaxFileBytes = 64u << 20;

    // A store backed by `file` (created with its folder on the first write).
    explicit SettingsStore(std::filesystem::path file);
    // A store that lives only in memory.
    SettingsStore();
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool contains(const std::string& key) const;
    std::optional<Value> object(const std::string& key) const;

    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> intValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<Data> dataValue(const std::string& key) const;
    std::optional<Date> dateValue(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArrayValue(const std::string& key) const;
    std::optional<ValueDictionary> dictionaryValue(const std::string& key) const;

    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    // Called after the key's value was set or removed (on the thread that changed it).
    [[nodiscard]] Connection observe(const std::string& key,
                                     std::function<void(const std::string&)> observer);
    // Called after any key changed.
    [[nodiscard]] Connection observeAll(std::function<void(const std::string&)> observer);

    // Called on the store's writer thread when saving starts failing (with the first failure's reason)
    // and when a save works again (nothing): once per spell of failures, not for every failed write.
    [[nodiscard]] Connection
    observeSaveProblem(std::function<void(const std::optional<std::string>&)> observer);
    // Why the last save failed, while saves fail.
    std::optional<std::string> saveProblem() const;

    // Waits until every change so far is on disk.
    void flush();
    // All readable values.
    ValueDictionary snapshot() const;
    // Where the damaged file was moved at load, if it was.
    std::optional<std::filesystem::path> damagedFileMovedTo() const { return damagedCopy_; }
    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    void changed(const std::string& key);
    void writerLoop();
    std::string serialize() const;

    std::filesystem::path file_;
    Logger log_{"Settings"};
    mutable std::shared_mutex mutex_;
    ValueDictionary values_;
    // Entries of the file we could not read, written back untouched.
    std::map<std::string, Json> unreadable_;
    // Numbers of the file too large for a double, as written there. In unreadable_ each stands in as a
    // placeholder text that serialize() turns back into the number.
    std::vector<std::string> outOfRangeNumbers_;
    std::optional<std::filesystem::path> damagedCopy_;

    Signal<const std::string&> anyChanged_;
    std::mutex observersMutex_;
    std::map<std::string, std::unique_ptr<Signal<const std::string&>>> keyObservers_;

    // Writer thread: saves fail since this reason (and how many did).
    void noteSaveOutcome(const std::optional<std::string>& failure);
    mutable std::mutex saveProblemMutex_;
    std::optional<std::string> saveProblem_;
    std::uint64_t failedSaves_ = 0;
    Signal<const std::optional<std::string>&> saveProblemChanged_;

    std::mutex writeMutex_;
    std::condition_variable writeWake_;
    std::condition_variable writeDone_;
    std::uint64_t generation_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

// How much of the JSON a store keeps as a data value in the settings (its list of words, snippets, styles,
// bindings or statistics) a reader accepts. A data value is written in base 64, so the file holds three
// of its bytes in four. Written compact, a list takes up to about six times its length once read (many
// short words, each with its dates and counts): one that would take more than twelve is damaged or
// hostile (countless tiny values), but a small one is never refused for it.
inline constexpr json::Limits kStoredJsonLimits{
    .maxBytes = SettingsStore::kMaxFileBytes / 4 * 3, .maxMemory = 16u << 20, .maxMemoryPerByte = 12};
// That JSON read within those limits; nothing when it is not JSON or is over them.
std::optional<Json> readStoredJson(std::string_view text);
std::optional<Json> readStoredJson(const Data& data);

} // namespace talvora
