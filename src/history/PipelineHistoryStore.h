#pragma once

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "history/PipelineHistoryItem.h"
#include "history/SqliteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Where the run history lives after opening; it never changes afterwards.
enum class PipelineHistoryStoreLocation { onDisk, inMemory, notLoaded };

// Why the history file could not be opened: what the user can do about it differs.
enum class PipelineHistoryStoreCause {
    locked,   // another process holds it
    diskFull, // no room left on its disk
    readOnly, // the file or its folder cannot be written
    notAFile, // something other than a file stands at its path
    other,
};

// The run history: one SQLite file ("PipelineHistory.sqlite" in the data folder, write-ahead log beside
// it), rows handed back newest first. The dictation controller owns the one instance and uses it on the
// main thread; the store never deletes audio files itself, it only names those of the rows it removed
// (and only names of our own form, see SavedAudioFileName).
//
// Opening never fails. A file that is damaged, or is some other database, is set aside (renamed with its
// "-wal" and "-shm" companions, never deleted) and a new history is started in its place. A store that
// is locked by another process, unwritable, or not a file is left untouched and the history of this
// session is kept in memory. Either way loadProblem() says what happened, for the controller to show.
class PipelineHistoryStore {
public:
    static constexpr const char* kFileName = "PipelineHistory.sqlite";
    static constexpr const char* kErrorDomain = "PipelineHistoryStore";
    // The database header's application id that marks a file as our run history ("TVLH").
    static constexpr std::int64_t kApplicationId = 0x54564C48;
    enum ErrorCode { notLoaded = 1, saveFailed = 2, readFailed = 3, invalidAudioFileName = 4, diskFull = 5 };

    struct Options {
        // Receives the store's load-failure lines (standard output by default).
        std::function<void(const std::string&)> printLine;
        // How long to wait for another connection's lock before reporting it.
        int busyTimeoutMilliseconds = 1000;
    };

    // "PipelineHistory.sqlite" in the application data folder; nothing when there is no data folder.
    static std::optional<std::filesystem::path> defaultStoreURL(const std::filesystem::path& dataDirectory);

    // Opens the store at `storeURL` (creating it and its folder when missing), or a store in memory
    // when there is no URL. `main` gives the current time for rows stored without one.
    PipelineHistoryStore(std::optional<std::filesystem::path> storeURL, Scheduler& main, Options options);
    PipelineHistoryStore(std::optional<std::filesystem::path> storeURL, Scheduler& main);
    ~PipelineHistoryStore();
    PipelineHistoryStore(const PipelineHistoryStore&) = delete;
    PipelineHistoryStore& operator=(const PipelineHistoryStore&) = delete;

    bool isStoreLoaded() const { return location_ != PipelineHistoryStoreLocation::notLoaded; }
    PipelineHistoryStoreLocation location() const { return location_; }
    // A sentence about a store that could not be opened as asked (set aside, in memory, unavailable).
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }
    // Why the file could not be opened, when it was not (a damaged file set aside has no cause here).
    const std::optional<PipelineHistoryStoreCause>& loadProblemCause() const { return loadProblemCause_; }
    // Where a damaged store file was moved at opening, if it was.
    const std::optional<std::filesystem::path>& damagedStoreMovedTo() const { return damagedStoreMovedTo_; }

    // Every record, newest first (equal timestamps: the later insert first).
    Result<std::vector<PipelineHistoryItem>, Error> loadAllHistory();
    // The audio file names of every row, ours or not, whatever else the row holds.
    Result<std::vector<std::string>, Error> audioFileNames();
    // Adds the record and trims the history to the newest `limit` records, all or nothing. Returns the
    // audio file names of the records trimmed away, newest first.
    Result<std::vector<std::string>, Error> append(const PipelineHistoryItem& item, int limit);
    // Rewrites the first row with the record's id: the transcripts, prompts, statuses, intent, selection
    // and application context. id, timestamp, context summary, context prompt, screenshot, screenshot
    // status, vocabulary and audio file name keep their stored values. No such row: nothing changes.
    Result<void, Error> update(const PipelineHistoryItem& item);
    // Deletes the first row with that id; returns its audio file name (nothing when it had none or
    // there was no such row).
    Result<std::optional<std::string>, Error> deleteEntry(const Uuid& id);
    // Deletes the records inside the range (every record for `everything`); returns their audio file
    // names, newest first.
    Result<std::vector<std::string>, Error> deleteHistory(PipelineHistoryDeletionRange range, Date now);
    // Keeps the newest `count` records (none for 0 or less); returns the audio file names of the removed
    // ones, newest first.
    Result<std::vector<std::string>, Error> trim(int count);

private:
    struct OpenFailure {
        bool damaged = false;
        std::string reason;
        PipelineHistoryStoreCause cause = PipelineHistoryStoreCause::other;
    };
    Result<std::unique_ptr<SqliteDatabase>, OpenFailure> openFile(const std::filesystem::path& file);
    std::unique_ptr<SqliteDatabase> openInMemory();
    Result<std::filesystem::path, std::string> setAside(const std::filesystem::path& file);
    void open(const std::optional<std::filesystem::path>& storeURL);

    Result<void, Error> requireLoaded() const;
    Error saveError(const SqliteError& error) const;
    Error readError(const SqliteError& error) const;
    // Deletes the rows with a timestamp at or after `from` (all rows without one), in the open
    // transaction; returns the names of their audio files, newest first.
    Result<std::vector<std::string>, SqliteError> deleteRows(std::optional<Date> from);
    Result<std::vector<std::string>, SqliteError> trimRows(int count);
    // Runs `body` in one write transaction: committed when it succeeds, rolled back otherwise.
    template <class T, class Body> Result<T, Error> writeTransaction(Body body);
    std::vector<std::string> acceptedAudioNames(std::vector<std::optional<std::string>> names) const;

    Scheduler& main_;
    Options options_;
    Logger log_{"PipelineHistory"};
    std::unique_ptr<SqliteDatabase> db_;
    PipelineHistoryStoreLocation location_ = PipelineHistoryStoreLocation::notLoaded;
    std::optional<std::string> loadProblem_;
    std::optional<PipelineHistoryStoreCause> loadProblemCause_;
    std::optional<std::filesystem::path> damagedStoreMovedTo_;
};

} // namespace talvora
