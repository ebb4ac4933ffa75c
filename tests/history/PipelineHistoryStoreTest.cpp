#include "history/PipelineHistoryStore.h"

#include "foundation/ManualScheduler.h"
#include "history/HistoryTestSupport.h"
#include "history/SavedAudioFileName.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::readFile;
using testing::writeFile;

constexpr double kReference = 978'307'200.0;

// A raw connection to a database file, for setting up rows the store would never write and for holding
// locks from "another process".
class RawDatabase {
public:
    explicit RawDatabase(const fs::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;
    int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string result;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

std::string audioName(int n) {
    char text[48];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d.wav", n);
    return text;
}

PipelineHistoryItem makeItem(double secondsSince1970, std::optional<std::string> audio = std::nullopt) {
    PipelineHistoryItem item;
    item.timestamp = Date{secondsSince1970};
    item.rawTranscript = "raw " + std::to_string(secondsSince1970);
    item.postProcessedTranscript = "final";
    item.contextSummary = "summary";
    item.contextScreenshotStatus = "Not captured (local-only)";
    item.postProcessingStatus = "Cleaned";
    item.debugStatus = "Pasted";
    item.customVocabulary = "Talvora";
    item.audioFileName = std::move(audio);
    return item;
}

PipelineHistoryItem fullItem() {
    PipelineHistoryItem item = makeItem(1'738'332'309.5, audioName(1));
    item.id = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    item.intent = PipelineHistoryItemIntent::commandAutomatic;
    item.selectedText = "selected";
    item.capturedSelection = "";
    item.postProcessingPrompt = "prompt with 'quotes' and \"double\"; DROP TABLE x;";
    item.systemPrompt = "system";
    item.contextSystemPrompt = "context system";
    item.contextPrompt = "context prompt";
    item.contextScreenshotDataURL = "data:image/png;base64,iVBORw0KGgo=";
    item.contextAppName = "Mail";
    item.contextBundleIdentifier = "com.example.mail";
    item.contextWindowTitle = "Inbox — ünïcode";
    return item;
}

class PipelineHistoryStoreTest : public ::testing::Test {
protected:
    fs::path file() const { return dir / PipelineHistoryStore::kFileName; }

    std::unique_ptr<PipelineHistoryStore> open(std::optional<fs::path> at) {
        PipelineHistoryStore::Options options;
        options.printLine = [this](const std::string& line) { printed.push_back(line); };
        options.busyTimeoutMilliseconds = 0;
        return std::make_unique<PipelineHistoryStore>(std::move(at), main, std::move(options));
    }
    std::unique_ptr<PipelineHistoryStore> open() { return open(file()); }

    static std::vector<PipelineHistoryItem> history(PipelineHistoryStore& store) {
        auto items = store.loadAllHistory();
        EXPECT_TRUE(items) << items.error().message;
        return items ? items.value() : std::vector<PipelineHistoryItem>{};
    }
    static std::vector<std::string> transcripts(PipelineHistoryStore& store) {
        std::vector<std::string> out;
        for (const auto& item : history(store)) out.push_back(item.rawTranscript);
        return out;
    }
    // Appends records with timestamps 1..n (seconds after 2025-01-01), the i-th with audio name i
    // unless listed in `withoutAudio`.
    static void fill(PipelineHistoryStore& store, int n, std::vector<int> withoutAudio = {}) {
        for (int i = 1; i <= n; ++i) {
            bool audio = std::find(withoutAudio.begin(), withoutAudio.end(), i) == withoutAudio.end();
            auto item = makeItem(1'735'689'600.0 + i, audio ? std::optional(audioName(i)) : std::nullopt);
            item.rawTranscript = "run " + std::to_string(i);
            ASSERT_TRUE(store.append(item, 1000));
        }
    }

    testing::TempDir temp;
    fs::path dir = temp / "Talvora Dev";
    ManualScheduler main{Date{1'800'000'000.0}};
    std::vector<std::string> printed;
};

// --- Reading and writing ---------------------------------------------------------------------------

TEST_F(PipelineHistoryStoreTest, RecordsSurviveReopeningNewestFirstWithEveryField) {
    {
        auto store = open();
        EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::onDisk);
        EXPECT_EQ(store->loadProblem(), std::nullopt);
        ASSERT_TRUE(store->append(makeItem(kReference + 100), 20));
        ASSERT_TRUE(store->append(fullItem(), 20));
        ASSERT_TRUE(store->append(makeItem(kReference + 300), 20));
    }
    EXPECT_THAT(printed, IsEmpty());
    // The history is readable by this user only.
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto store = open();
    auto items = history(*store);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], fullItem());
    EXPECT_EQ(items[1].timestamp, Date{kReference + 300});
    EXPECT_EQ(items[2].timestamp, Date{kReference + 100});
    // Absent stays absent; empty stays empty.
    EXPECT_EQ(items[1].selectedText, std::nullopt);
    EXPECT_EQ(items[0].capturedSelection, std::optional<std::string>(""));
}

TEST_F(PipelineHistoryStoreTest, EqualTimestampsComeBackLaterInsertFirst) {
    auto store = open();
    for (const char* text : {"first", "second", "third"}) {
        auto item = makeItem(kReference);
        item.rawTranscript = text;
        ASSERT_TRUE(store->append(item, 20));
    }
    EXPECT_THAT(transcripts(*store), ElementsAre("third", "second", "first"));
}

TEST_F(PipelineHistoryStoreTest, StoreWithoutLocationKeepsHistoryInMemory) {
    auto store = open(std::nullopt);
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_TRUE(store->isStoreLoaded());
    ASSERT_TRUE(store->append(makeItem(kReference), 20));
    EXPECT_EQ(history(*store).size(), 1u);
    EXPECT_THAT(printed, IsEmpty());
    EXPECT_FALSE(fs::exists(dir));
}

// --- Trimming and deleting -------------------------------------------------------------------------

TEST_F(PipelineHistoryStoreTest, TrimKeepsTheNewestAndNamesTheRemovedAudioNewestFirst) {
    auto store = open();
    fill(*store, 24, /*withoutAudio=*/{2});

    // 20 of 20 or fewer: nothing to do.
    auto untouched = open(std::nullopt);
    fill(*untouched, 20);
    auto none = untouched->trim(20);
    ASSERT_TRUE(none);
    EXPECT_THAT(none.value(), IsEmpty());
    EXPECT_EQ(history(*untouched).size(), 20u);

    auto removed = store->trim(20);
    ASSERT_TRUE(removed) << removed.error().message;
    // Runs 4..1 go; run 2 had no audio file and adds no name.
    EXPECT_THAT(removed.value(), ElementsAre(audioName(4), audioName(3), audioName(1)));
    auto kept = transcripts(*store);
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front(), "run 24");
    EXPECT_EQ(kept.back(), "run 5");
}

TEST_F(PipelineHistoryStoreTest, TrimToZeroOrLessDeletesEverything) {
    for (int count : {0, -3}) {
        auto store = open(std::nullopt);
        fill(*store, 3);
        auto removed = store->trim(count);
        ASSERT_TRUE(removed);
        EXPECT_THAT(removed.value(), ElementsAre(audioName(3), audioName(2), audioName(1))) << count;
        EXPECT_THAT(history(*store), IsEmpty());
    }
}

TEST_F(PipelineHistoryStoreTest, AppendTrimsToTheLimitAndReturnsWhatWentAway) {
    auto store = open();
    fill(*store, 20);
    auto newest = makeItem(1'735'689'600.0 + 100, audioName(100));
    auto removed = store->append(newest, 20);
    ASSERT_TRUE(removed);
    EXPECT_THAT(removed.value(), ElementsAre(audioName(1)));
    auto items = history(*store);
    ASSERT_EQ(items.size(), 20u);
    EXPECT_EQ(items.front().id, newest.id);
}

TEST_F(PipelineHistoryStoreTest, AudioFileNamesThatAreNotOursAreRefusedAndNeverHandedOut) {
    auto store = open();
    for (const char* name : {"../../.ssh/id_rsa", "/etc/passwd", "1b4e28ba-2fa1-41d2-883f-0016d3cca427.wav",
                             "1B4E28BA-2FA1-41D2-883F-0016D3CCA427.mp3", "notes.wav", ""}) {
        auto appended = store->append(makeItem(kReference, name), 20);
        ASSERT_FALSE(appended) << name;
        EXPECT_EQ(appended.error().code, PipelineHistoryStore::invalidAudioFileName);
    }
    EXPECT_THAT(history(*store), IsEmpty());

    // A row written behind our back with a hostile name: shown without audio, deleted without a name.
    ASSERT_TRUE(store->append(makeItem(kReference, audioName(7)), 20));
    {
        RawDatabase raw(file());
        ASSERT_EQ(raw.exec("UPDATE PipelineHistoryEntry SET audioFileName = '../../victim.wav'"), SQLITE_OK);
    }
    auto items = history(*store);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].audioFileName, std::nullopt);
    auto removed = store->deleteEntry(items[0].id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed.value(), std::nullopt);
    EXPECT_THAT(history(*store), IsEmpty());
}

TEST_F(PipelineHistoryStoreTest, DeleteEntryRemovesOneRowAndNamesItsAudio) {
    auto store = open();
    auto twin = makeItem(kReference + 1, audioName(1));
    auto sameId = makeItem(kReference + 2, audioName(2));
    sameId.id = twin.id;
    auto silent = makeItem(kReference + 3);
    for (const auto& item : {twin, sameId, silent}) ASSERT_TRUE(store->append(item, 20));

    auto unknown = store->deleteEntry(Uuid::random());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown.value(), std::nullopt);
    EXPECT_EQ(history(*store).size(), 3u);

    // Two rows share the id: one goes (the one stored first).
    auto first = store->deleteEntry(twin.id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), audioName(1));
    auto left = history(*store);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].audioFileName, audioName(2));

    auto noAudio = store->deleteEntry(silent.id);
    ASSERT_TRUE(noAudio);
    EXPECT_EQ(noAudio.value(), std::nullopt);
    EXPECT_EQ(history(*store).size(), 1u);
}

TEST_F(PipelineHistoryStoreTest, DeleteHistoryRemovesTheRecordsInsideTheRange) {
    testing::ScopedTimeZone berlin(testing::kBerlinTimeZone);
    auto store = open();
    // "Now" is just after the clocks went forward: the last day began 23 hours earlier.
    Date now = testing::localDate(2025, 3, 30, 12);
    auto atCutoff = makeItem(testing::localDate(2025, 3, 29, 12).secondsSince1970, audioName(1));
    auto justBefore = makeItem(atCutoff.timestamp.secondsSince1970 - 1, audioName(2));
    auto recent = makeItem(now.secondsSince1970 - 60, audioName(3));
    // Exactly 24 hours back is outside the last day here.
    auto dayAgo = makeItem(now.secondsSince1970 - 86'400, audioName(4));
    for (const auto& item : {atCutoff, justBefore, recent, dayAgo}) ASSERT_TRUE(store->append(item, 20));

    auto removed = store->deleteHistory(PipelineHistoryDeletionRange::lastDay, now);
    ASSERT_TRUE(removed);
    EXPECT_THAT(removed.value(), ElementsAre(audioName(3), audioName(1)));
    EXPECT_EQ(history(*store).size(), 2u);

    auto rest = store->deleteHistory(PipelineHistoryDeletionRange::everything, now);
    ASSERT_TRUE(rest);
    EXPECT_THAT(rest.value(), ElementsAre(audioName(2), audioName(4)));
    EXPECT_THAT(history(*store), IsEmpty());
}

TEST_F(PipelineHistoryStoreTest, UpdateRewritesOnlyTheThirteenEditableFields) {
    auto store = open();
    PipelineHistoryItem stored = fullItem();
    ASSERT_TRUE(store->append(stored, 20));

    PipelineHistoryItem changed = stored;
    changed.intent = PipelineHistoryItemIntent::dictation;
    changed.selectedText.reset();
    changed.capturedSelection = "captured";
    changed.rawTranscript = "retried raw";
    changed.postProcessedTranscript = "retried final";
    changed.postProcessingPrompt = "new prompt";
    changed.systemPrompt.reset();
    changed.contextSystemPrompt = "new context system";
    changed.postProcessingStatus = "Cleaned again";
    changed.debugStatus = "Retried";
    changed.contextAppName = "Notes";
    changed.contextBundleIdentifier.reset();
    changed.contextWindowTitle = "Draft";
    // These are not the update's to change.
    changed.timestamp = Date{1.0};
    changed.contextSummary = "other summary";
    changed.contextPrompt = "other context prompt";
    changed.contextScreenshotDataURL.reset();
    changed.contextScreenshotStatus = "other status";
    changed.customVocabulary = "other";
    changed.audioFileName = audioName(9);
    ASSERT_TRUE(store->update(changed));

    PipelineHistoryItem expected = changed;
    expected.timestamp = stored.timestamp;
    expected.contextSummary = stored.contextSummary;
    expected.contextPrompt = stored.contextPrompt;
    expected.contextScreenshotDataURL = stored.contextScreenshotDataURL;
    expected.contextScreenshotStatus = stored.contextScreenshotStatus;
    expected.customVocabulary = stored.customVocabulary;
    expected.audioFileName = stored.audioFileName;
    EXPECT_THAT(history(*store), ElementsAre(expected));

    PipelineHistoryItem stranger = changed;
    stranger.id = Uuid::random();
    stranger.rawTranscript = "nobody";
    EXPECT_TRUE(store->update(stranger));
    EXPECT_THAT(history(*store), ElementsAre(expected));
}

// --- Stored rows the store did not write -----------------------------------------------------------

TEST_F(PipelineHistoryStoreTest, OlderTableGainsTheMissingColumnsAndNullsReadAsDefaults) {
    fs::create_directories(dir);
    {
        RawDatabase raw(file());
        ASSERT_EQ(raw.exec("PRAGMA application_id = " + std::to_string(PipelineHistoryStore::kApplicationId)),
                  SQLITE_OK);
        ASSERT_EQ(raw.exec("CREATE TABLE PipelineHistoryEntry (id TEXT, intent TEXT, timestamp REAL, "
                           "rawTranscript TEXT, contextScreenshotStatus TEXT, audioFileName TEXT)"),
                  SQLITE_OK);
        ASSERT_EQ(
            raw.exec(
                "INSERT INTO PipelineHistoryEntry VALUES "
                "('1B4E28BA-2FA1-41D2-883F-0016D3CCA427', NULL, 100, NULL, NULL, NULL),"
                "('0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E', 'Command:Manual', NULL, 'heard', 'kept', NULL),"
                "('not a uuid', 'dictation', 50, 'lost', NULL, NULL),"
                "('7D444840-9DC0-11D1-B245-5FFDCE74FAD2', 'command:manual', 10, '', '', "
                "'7D444840-9DC0-11D1-B245-5FFDCE74FAD2.wav')"),
            SQLITE_OK);
    }
    auto store = open();
    ASSERT_EQ(store->location(), PipelineHistoryStoreLocation::onDisk);
    auto items = history(*store);
    ASSERT_EQ(items.size(), 3u); // the row without a valid id is skipped (and left in place)

    // Null timestamp reads as now and so sorts as stored (nulls last).
    const auto& nullTimestamp = items[2];
    EXPECT_EQ(nullTimestamp.timestamp, main.wallNow());
    EXPECT_EQ(nullTimestamp.intent, PipelineHistoryItemIntent::dictation); // unknown raw value
    EXPECT_EQ(nullTimestamp.rawTranscript, "heard");
    EXPECT_EQ(nullTimestamp.contextScreenshotStatus, "kept");

    const auto& nulls = items[0];
    EXPECT_EQ(nulls.id.string(), "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    EXPECT_EQ(nulls.timestamp, Date{kReference + 100});
    EXPECT_EQ(nulls.intent, PipelineHistoryItemIntent::dictation);
    EXPECT_EQ(nulls.rawTranscript, "");
    EXPECT_EQ(nulls.postProcessedTranscript, ""); // column added by the store
    EXPECT_EQ(nulls.debugStatus, "");
    EXPECT_EQ(nulls.contextScreenshotStatus, "available (image)");
    EXPECT_EQ(nulls.systemPrompt, std::nullopt);

    EXPECT_EQ(items[1].intent, PipelineHistoryItemIntent::commandManual);
    EXPECT_EQ(items[1].contextScreenshotStatus, "");
    EXPECT_EQ(items[1].audioFileName, "7D444840-9DC0-11D1-B245-5FFDCE74FAD2.wav");

    // The migrated table takes full records.
    ASSERT_TRUE(store->append(fullItem(), 20));
    EXPECT_EQ(history(*store).size(), 4u);
}

// --- Opening a store that is damaged, locked or unwritable -------------------------------------------

struct DamagedCase {
    const char* name;
    // Leaves a damaged store at the path (and returns nothing).
    void (*make)(const fs::path& file);
};

void garbageFile(const fs::path& file) { writeFile(file, std::string(5000, 'x') + "not a database"); }

void truncatedDatabase(const fs::path& file) {
    {
        RawDatabase raw(file);
        ASSERT_EQ(raw.exec("CREATE TABLE t (value TEXT)"), SQLITE_OK);
        ASSERT_EQ(raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                           "INSERT INTO t SELECT hex(randomblob(400)) FROM n"),
                  SQLITE_OK);
        ASSERT_EQ(raw.exec("PRAGMA application_id = " + std::to_string(PipelineHistoryStore::kApplicationId)),
                  SQLITE_OK);
    }
    fs::resize_file(file, fs::file_size(file) / 2);
}

void foreignDatabase(const fs::path& file) {
    RawDatabase raw(file);
    ASSERT_EQ(raw.exec("CREATE TABLE recipes (name TEXT)"), SQLITE_OK);
    ASSERT_EQ(raw.exec("INSERT INTO recipes VALUES ('bread')"), SQLITE_OK);
}

// Our table, with a column of its own that must be given a value: every new row would fail.
void tableWithAnExtraRequiredColumn(const fs::path& file) {
    RawDatabase raw(file);
    ASSERT_EQ(raw.exec("CREATE TABLE PipelineHistoryEntry (id TEXT NOT NULL, timestamp REAL NOT NULL, "
                       "rawTranscript TEXT NOT NULL, reviewer TEXT NOT NULL)"),
              SQLITE_OK);
    ASSERT_EQ(raw.exec("INSERT INTO PipelineHistoryEntry VALUES ('1', 0, 'kept', 'me')"), SQLITE_OK);
    ASSERT_EQ(raw.exec("PRAGMA application_id = " + std::to_string(PipelineHistoryStore::kApplicationId)),
              SQLITE_OK);
}

// Our table, with a trigger that refuses every new row.
void tableThatRefusesNewRows(const fs::path& file) {
    RawDatabase raw(file);
    ASSERT_EQ(raw.exec("CREATE TABLE PipelineHistoryEntry (id TEXT NOT NULL, timestamp REAL NOT NULL)"),
              SQLITE_OK);
    ASSERT_EQ(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON PipelineHistoryEntry "
                       "BEGIN SELECT RAISE(ABORT, 'read only'); END"),
              SQLITE_OK);
    ASSERT_EQ(raw.exec("PRAGMA application_id = " + std::to_string(PipelineHistoryStore::kApplicationId)),
              SQLITE_OK);
}

class DamagedStoreTest : public PipelineHistoryStoreTest,
                         public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStoreTest, IsSetAsideWithItsCompanionsAndReplacedByAFreshStore) {
    fs::create_directories(dir);
    GetParam().make(file());
    std::string original = readFile(file());
    fs::path wal = file().string() + "-wal";
    fs::path shm = file().string() + "-shm";
    writeFile(wal, "old log");
    writeFile(shm, "old index");

    auto store = open();
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::onDisk);
    EXPECT_THAT(printed, ElementsAre("[PipelineHistoryStore] Failed to load persistent store at " +
                                     file().string() + ". Attempting recovery."));
    ASSERT_TRUE(store->damagedStoreMovedTo());
    fs::path aside = *store->damagedStoreMovedTo();
    EXPECT_EQ(aside.parent_path(), dir);
    EXPECT_THAT(aside.filename().string(), HasSubstr("PipelineHistory.sqlite.damaged-"));
    // Nothing was deleted: the damaged file and its log and index sit side by side under the new name.
    EXPECT_EQ(readFile(aside), original);
    EXPECT_EQ(readFile(aside.string() + "-wal"), "old log");
    // The index is SQLite's own and rebuilt from the log: it only has to move along.
    EXPECT_TRUE(fs::exists(aside.string() + "-shm"));
    ASSERT_TRUE(store->loadProblem());
    EXPECT_THAT(*store->loadProblem(), HasSubstr(aside.filename().string()));

    EXPECT_THAT(history(*store), IsEmpty());
    ASSERT_TRUE(store->append(makeItem(kReference), 20));
    store.reset();
    auto reopened = open();
    EXPECT_EQ(history(*reopened).size(), 1u);
    EXPECT_EQ(reopened->loadProblem(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedStoreTest,
                         ::testing::Values(DamagedCase{"GarbageFile", garbageFile},
                                           DamagedCase{"TruncatedDatabase", truncatedDatabase},
                                           DamagedCase{"ForeignDatabase", foreignDatabase},
                                           DamagedCase{"ExtraRequiredColumn", tableWithAnExtraRequiredColumn},
                                           DamagedCase{"TriggerRefusingRows", tableThatRefusesNewRows}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineHistoryStoreTest, PathThatIsAFolderIsLeftAloneAndHistoryKeptInMemory) {
    fs::create_directories(file() / "inside");
    auto store = open();
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_EQ(store->damagedStoreMovedTo(), std::nullopt);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_THAT(printed[0], HasSubstr("Falling back to in-memory history."));
    EXPECT_THAT(printed[0], ::testing::Not(HasSubstr("Attempting recovery")));
    ASSERT_TRUE(store->loadProblem());
    EXPECT_THAT(*store->loadProblem(), HasSubstr("could not be opened"));
    EXPECT_EQ(store->loadProblemCause(), PipelineHistoryStoreCause::notAFile);
    EXPECT_TRUE(fs::is_directory(file() / "inside"));

    ASSERT_TRUE(store->append(makeItem(kReference), 20));
    EXPECT_EQ(history(*store).size(), 1u);
}

TEST_F(PipelineHistoryStoreTest, FolderThatCannotBeCreatedLeavesHistoryInMemory) {
    writeFile(temp / "blocker", "a file where the data folder should be");
    auto store = open(temp / "blocker" / PipelineHistoryStore::kFileName);
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_EQ(readFile(temp / "blocker"), "a file where the data folder should be");
    ASSERT_TRUE(store->append(makeItem(kReference), 20));
}

TEST_F(PipelineHistoryStoreTest, StoreLockedByAnotherProcessIsReportedNotWiped) {
    {
        auto store = open();
        fill(*store, 3);
    }
    RawDatabase other(file());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_EQ(other.exec("DELETE FROM PipelineHistoryEntry WHERE rawTranscript = 'run 1'"), SQLITE_OK);

    auto store = open();
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_EQ(store->damagedStoreMovedTo(), std::nullopt);
    ASSERT_TRUE(store->loadProblem());
    EXPECT_THAT(*store->loadProblem(), HasSubstr("locked"));
    EXPECT_EQ(store->loadProblemCause(), PipelineHistoryStoreCause::locked);
    EXPECT_THAT(history(*store), IsEmpty());
    store.reset();

    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    auto reopened = open();
    EXPECT_EQ(reopened->location(), PipelineHistoryStoreLocation::onDisk);
    EXPECT_THAT(transcripts(*reopened), ElementsAre("run 3", "run 2", "run 1"));
}

TEST_F(PipelineHistoryStoreTest, WritesThatFailAreReportedAndChangeNothing) {
    auto store = open();
    fill(*store, 3);
    auto before = history(*store);

    RawDatabase other(file());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    auto expectLocked = [](const Error& error) {
        EXPECT_EQ(error.domain, PipelineHistoryStore::kErrorDomain);
        EXPECT_EQ(error.code, PipelineHistoryStore::saveFailed);
        EXPECT_THAT(error.localizedDescription(), HasSubstr("locked"));
    };
    auto appended = store->append(makeItem(kReference + 999, audioName(50)), 1);
    ASSERT_FALSE(appended);
    expectLocked(appended.error());
    auto changed = before[0];
    changed.rawTranscript = "changed";
    auto updated = store->update(changed);
    ASSERT_FALSE(updated);
    expectLocked(updated.error());
    auto deleted = store->deleteEntry(before[0].id);
    ASSERT_FALSE(deleted);
    expectLocked(deleted.error());
    auto cleared = store->deleteHistory(PipelineHistoryDeletionRange::everything, main.wallNow());
    ASSERT_FALSE(cleared);
    expectLocked(cleared.error());
    auto trimmed = store->trim(1);
    ASSERT_FALSE(trimmed);
    expectLocked(trimmed.error());

    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(history(*store), before);
}

TEST_F(PipelineHistoryStoreTest, ReadOnlyFolderIsReportedNotWiped) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which may write into any folder";
    {
        auto store = open();
        fill(*store, 2);
    }
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto store = open();
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_EQ(store->loadProblemCause(), PipelineHistoryStoreCause::readOnly);
    EXPECT_EQ(store->damagedStoreMovedTo(), std::nullopt);
    store.reset();
    auto reopened = open();
    EXPECT_EQ(history(*reopened).size(), 2u);
}

// On a disk that has filled up, a run that cannot be saved says the disk is full and leaves the history
// as it was; a history that cannot even be created there says so too, and works again once there is room.
TEST_F(PipelineHistoryStoreTest, AFullDiskIsNamedAndLeavesTheHistoryAsItWas) {
    testing::SmallFileSystem disk(dir, 512 * 1024);
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    {
        auto store = open();
        ASSERT_EQ(store->location(), PipelineHistoryStoreLocation::onDisk);
        fill(*store, 3);
        disk.fill();
        // A dictation with a long transcript: more than the write-ahead log has room for already.
        auto item = makeItem(1'735'689'700.0, audioName(9));
        item.rawTranscript = testing::repeated("a long dictation ", 2000);
        auto appended = store->append(item, 20);
        ASSERT_FALSE(appended);
        EXPECT_TRUE(appended.error().is(PipelineHistoryStore::kErrorDomain, PipelineHistoryStore::diskFull))
            << appended.error().message;
        EXPECT_THAT(appended.error().message, HasSubstr("the disk is full"));
        EXPECT_THAT(transcripts(*store), ElementsAre("run 3", "run 2", "run 1"));
    }
    // A new history on the full disk: what its files took is taken too.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(dir / (std::string(PipelineHistoryStore::kFileName) + suffix));
    disk.fill();
    auto store = open();
    EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_EQ(store->loadProblemCause(), PipelineHistoryStoreCause::diskFull);
    EXPECT_EQ(store->damagedStoreMovedTo(), std::nullopt);
    store.reset();
    disk.makeRoom();
    EXPECT_EQ(open()->location(), PipelineHistoryStoreLocation::onDisk);
}

// A profile on a disk mounted read-only (so even root cannot write): whether the history is there already
// or would be made anew, the cause is named as read-only, for the launch alert's advice, and the history
// that was there is left as it was.
// A profile on a disk mounted read-only (so even root cannot write): whether the history is there (in
// write-ahead mode, or in rollback mode, which opens and reads but refuses the test row) or would be made
// anew, the cause is named as read-only, for the launch alert's advice, and the history is left as it was.
TEST_F(PipelineHistoryStoreTest, AReadOnlyDiskIsNamedWhetherTheHistoryIsThereOrNot) {
    testing::SmallFileSystem disk(dir, 8 * 1024 * 1024); // room enough not to look full
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    enum class History { writeAhead, rollback, none };
    for (const History kind : {History::writeAhead, History::rollback, History::none}) {
        SCOPED_TRACE(kind == History::writeAhead ? "write-ahead"
                     : kind == History::rollback ? "rollback"
                                                 : "none");
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(dir / (std::string(PipelineHistoryStore::kFileName) + suffix));
        if (kind != History::none) fill(*open(), 2);
        if (kind == History::rollback) {
            RawDatabase raw(file());
            ASSERT_EQ(raw.exec("PRAGMA journal_mode=DELETE"), SQLITE_OK);
        }
        ASSERT_TRUE(disk.setReadOnly(true));
        auto store = open();
        EXPECT_EQ(store->location(), PipelineHistoryStoreLocation::inMemory);
        EXPECT_EQ(store->loadProblemCause(), PipelineHistoryStoreCause::readOnly)
            << store->loadProblem().value_or("no problem");
        store.reset();
        ASSERT_TRUE(disk.setReadOnly(false));
        if (kind != History::none) {
            EXPECT_EQ(history(*open()).size(), 2u);
        }
    }
}

TEST(PipelineHistoryStoreLocationTest, DefaultStoreLivesInTheDataFolder) {
    testing::TempDir temp;
    auto url = PipelineHistoryStore::defaultStoreURL(temp / "Talvora");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, temp / "Talvora" / "PipelineHistory.sqlite");
    EXPECT_TRUE(fs::is_directory(temp / "Talvora"));
    EXPECT_EQ(PipelineHistoryStore::defaultStoreURL({}), std::nullopt);
}

} // namespace
} // namespace talvora
