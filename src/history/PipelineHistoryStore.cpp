#include "history/PipelineHistoryStore.h"

#include "foundation/Files.h"
#include "history/SavedAudioFileName.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace talvora {

namespace {

namespace fs = std::filesystem;

// Stored timestamps count seconds from 2001-01-01 00:00:00 UTC, as the platform's stores do.
constexpr double kStoreReferenceDateSince1970 = 978'307'200.0;
constexpr int kSchemaVersion = 1;
constexpr const char* kPrefix = "[PipelineHistoryStore] ";

struct Column {
    const char* name;
    // The declaration in a new table; columns added to an older table are declared by `addedType`.
    const char* declaration;
    const char* addedType;
};

// One column per record field, in field order.
constexpr std::array<Column, 21> kColumns = {{
    {"intent", "TEXT DEFAULT 'dictation'", "TEXT DEFAULT 'dictation'"},
    {"selectedText", "TEXT", "TEXT"},
    {"capturedSelection", "TEXT", "TEXT"},
    {"id", "TEXT NOT NULL", "TEXT"},
    {"timestamp", "REAL NOT NULL", "REAL"},
    {"rawTranscript", "TEXT NOT NULL", "TEXT"},
    {"postProcessedTranscript", "TEXT NOT NULL", "TEXT"},
    {"postProcessingPrompt", "TEXT", "TEXT"},
    {"systemPrompt", "TEXT", "TEXT"},
    {"contextSummary", "TEXT NOT NULL", "TEXT"},
    {"contextSystemPrompt", "TEXT", "TEXT"},
    {"contextPrompt", "TEXT", "TEXT"},
    {"contextScreenshotDataURL", "TEXT", "TEXT"},
    {"contextScreenshotStatus", "TEXT NOT NULL", "TEXT"},
    {"postProcessingStatus", "TEXT NOT NULL", "TEXT"},
    {"debugStatus", "TEXT NOT NULL", "TEXT"},
    {"customVocabulary", "TEXT NOT NULL", "TEXT"},
    {"audioFileName", "TEXT", "TEXT"},
    {"contextAppName", "TEXT", "TEXT"},
    {"contextBundleIdentifier", "TEXT", "TEXT"},
    {"contextWindowTitle", "TEXT", "TEXT"},
}};

std::string columnList() {
    std::string list;
    for (const auto& column : kColumns) {
        if (!list.empty()) list += ", ";
        list += column.name;
    }
    return list;
}

std::string createTableStatement() {
    std::string sql = "CREATE TABLE IF NOT EXISTS PipelineHistoryEntry (";
    for (size_t i = 0; i < kColumns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += std::string(kColumns[i].name) + " " + kColumns[i].declaration;
    }
    return sql + ")";
}

double storedTimestamp(Date date) { return date.secondsSince1970 - kStoreReferenceDateSince1970; }

// A row of "SELECT <columnList()>" as a record, with the defaults for missing values. Nothing when
// the row's id is no UUID (such a row cannot be addressed and is left alone).
std::optional<PipelineHistoryItem> makeHistoryItem(const SqliteStatement& row, Date now) {
    auto text = [&row](int column) { return row.text(column); };
    auto required = [&row](int column, const char* fallback = "") {
        return row.text(column).value_or(fallback);
    };
    auto id = text(3) ? Uuid::parse(*text(3)) : std::nullopt;
    if (!id) return std::nullopt;
    PipelineHistoryItem item;
    item.intent = text(0) ? pipelineHistoryItemIntent(*text(0)).value_or(PipelineHistoryItemIntent::dictation)
                          : PipelineHistoryItemIntent::dictation;
    item.selectedText = text(1);
    item.capturedSelection = text(2);
    item.id = *id;
    auto stored = row.real(4);
    item.timestamp = stored ? Date{*stored + kStoreReferenceDateSince1970} : now;
    item.rawTranscript = required(5);
    item.postProcessedTranscript = required(6);
    item.postProcessingPrompt = text(7);
    item.systemPrompt = text(8);
    item.contextSummary = required(9);
    item.contextSystemPrompt = text(10);
    item.contextPrompt = text(11);
    item.contextScreenshotDataURL = text(12);
    item.contextScreenshotStatus = required(13, "available (image)");
    item.postProcessingStatus = required(14);
    item.debugStatus = required(15);
    item.customVocabulary = required(16);
    item.audioFileName = text(17);
    item.contextAppName = text(18);
    item.contextBundleIdentifier = text(19);
    item.contextWindowTitle = text(20);
    return item;
}

// Writes one record as a new row.
Result<void, SqliteError> insertRow(SqliteDatabase& db, const PipelineHistoryItem& item) {
    std::string placeholders;
    for (size_t i = 1; i <= kColumns.size(); ++i) placeholders += (i > 1 ? ", ?" : "?") + std::to_string(i);
    auto insert =
        db.prepare("INSERT INTO PipelineHistoryEntry (" + columnList() + ") VALUES (" + placeholders + ")");
    if (!insert) return fail(insert.error());
    insert->bind(1, rawValue(item.intent));
    insert->bind(2, item.selectedText);
    insert->bind(3, item.capturedSelection);
    insert->bind(4, std::string_view(item.id.string()));
    insert->bind(5, storedTimestamp(item.timestamp));
    insert->bind(6, std::string_view(item.rawTranscript));
    insert->bind(7, std::string_view(item.postProcessedTranscript));
    insert->bind(8, item.postProcessingPrompt);
    insert->bind(9, item.systemPrompt);
    insert->bind(10, std::string_view(item.contextSummary));
    insert->bind(11, item.contextSystemPrompt);
    insert->bind(12, item.contextPrompt);
    insert->bind(13, item.contextScreenshotDataURL);
    insert->bind(14, std::string_view(item.contextScreenshotStatus));
    insert->bind(15, std::string_view(item.postProcessingStatus));
    insert->bind(16, std::string_view(item.debugStatus));
    insert->bind(17, std::string_view(item.customVocabulary));
    insert->bind(18, item.audioFileName);
    insert->bind(19, item.contextAppName);
    insert->bind(20, item.contextBundleIdentifier);
    insert->bind(21, item.contextWindowTitle);
    return insert->run();
}

void printToStandardOutput(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

PipelineHistoryStoreCause causeOf(const SqliteError& error) {
    if (error.isBusy()) return PipelineHistoryStoreCause::locked;
    if (error.isFull()) return PipelineHistoryStoreCause::diskFull;
    if (error.isReadOnly()) return PipelineHistoryStoreCause::readOnly;
    return PipelineHistoryStoreCause::other;
}

PipelineHistoryStoreCause causeOfSystemError(int code) {
    if (code == ENOSPC || code == EDQUOT) return PipelineHistoryStoreCause::diskFull;
    if (code == EROFS || code == EACCES || code == EPERM) return PipelineHistoryStoreCause::readOnly;
    return PipelineHistoryStoreCause::other;
}

// The history's file, or its folder, refuses writes (a read-only disk, or not ours to write).
bool cannotWrite(const fs::path& file) {
    const auto refused = [](const fs::path& path) {
        return ::access(path.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
    };
    std::error_code error;
    return (fs::exists(file, error) && refused(file)) ||
           (file.has_parent_path() && refused(file.parent_path()));
}

// Why a prepared schema is not usable.
struct SchemaProblem {
    bool damaged = false;
    std::string reason;
    PipelineHistoryStoreCause cause = PipelineHistoryStoreCause::other;
};

SchemaProblem problemOf(const SqliteError& error) {
    return {error.isDamage(), error.message, causeOf(error)};
}

// The column names of the history table.
Result<std::vector<std::string>, SqliteError> tableColumns(SqliteDatabase& db) {
    std::vector<std::string> names;
    auto info = db.prepare("SELECT name FROM pragma_table_info('PipelineHistoryEntry')");
    if (!info) return fail(info.error());
    for (;;) {
        auto row = info->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        names.push_back(info->text(0).value_or(""));
    }
    return names;
}

// Checks that the database is ours (or empty), intact, and has the history table with every column;
// switches a file to write-ahead logging. A database found unusable is left as it was.
Result<void, SchemaProblem> prepareSchema(SqliteDatabase& db, bool isFile) {
    auto applicationId = db.queryText("PRAGMA application_id");
    if (!applicationId) return fail(problemOf(applicationId.error()));
    bool ours = applicationId->value_or("0") == std::to_string(PipelineHistoryStore::kApplicationId);
    if (!ours) {
        auto objects = db.queryText("SELECT count(*) FROM sqlite_master");
        if (!objects) return fail(problemOf(objects.error()));
        if (objects->value_or("0") != "0")
            return fail(SchemaProblem{true, "the file is a database of another kind"});
    }
    if (isFile) {
        auto check = db.queryText("PRAGMA quick_check");
        if (!check) return fail(problemOf(check.error()));
        if (check->value_or("") != "ok")
            return fail(SchemaProblem{true, "integrity check failed: " + check->value_or("no result")});
    }
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return fail(problemOf(begun.error()));
    auto body = [&]() -> Result<void, SchemaProblem> {
        if (auto created = db.exec(createTableStatement()); !created) return fail(problemOf(created.error()));
        // Columns a table made by an earlier version lacks are added (their rows read the defaults).
        auto existing = tableColumns(db);
        if (!existing) return fail(problemOf(existing.error()));
        for (const auto& column : kColumns) {
            if (std::find(existing->begin(), existing->end(), column.name) != existing->end()) continue;
            auto added = db.exec(std::string("ALTER TABLE PipelineHistoryEntry ADD COLUMN ") + column.name +
                                 " " + column.addedType);
            if (!added) return fail(problemOf(added.error()));
        }
        // A damaged schema record can take an added column without keeping it (the integrity check does
        // not read the table's definition): every row would then fail to save.
        auto columns = tableColumns(db);
        if (!columns) return fail(problemOf(columns.error()));
        for (const auto& column : kColumns) {
            if (std::find(columns->begin(), columns->end(), column.name) == columns->end())
                return fail(
                    SchemaProblem{true, std::string("the history table has no column ") + column.name});
        }
        // The table can have every column and still refuse our rows: a column we do not fill that must be
        // given, or a constraint or trigger of another making. One row is written and taken back again.
        if (auto r = db.exec("SAVEPOINT probe"); !r) return fail(problemOf(r.error()));
        auto probed = insertRow(db, PipelineHistoryItem{});
        if (auto r = db.exec("ROLLBACK TO probe"); !r) return fail(problemOf(r.error()));
        if (auto r = db.exec("RELEASE probe"); !r) return fail(problemOf(r.error()));
        if (!probed) {
            const SqliteError& error = probed.error();
            // Why matters to the user: a read-only or full disk refuses the row too.
            return fail(SchemaProblem{error.isSchemaRefusal() || error.isDamage(),
                                      "the history table refuses new rows: " + error.message,
                                      causeOf(error)});
        }
        if (!ours) {
            if (auto r = db.exec("PRAGMA application_id = " +
                                 std::to_string(PipelineHistoryStore::kApplicationId));
                !r)
                return fail(problemOf(r.error()));
            if (auto r = db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)); !r)
                return fail(problemOf(r.error()));
        }
        if (auto committed = db.exec("COMMIT"); !committed) return fail(problemOf(committed.error()));
        return {};
    };
    if (auto done = body(); !done) {
        (void)db.exec("ROLLBACK");
        return fail(done.error());
    }
    // Only now: a file switched to write-ahead logging is no longer byte for byte what was found.
    if (isFile) {
        auto mode = db.queryText("PRAGMA journal_mode=WAL");
        if (!mode) return fail(problemOf(mode.error()));
    }
    return {};
}

// An empty file (a new database) or one that begins with SQLite's header text. A file we cannot read
// is left for SQLite to report.
bool startsLikeADatabase(const fs::path& file) {
    static constexpr std::string_view kHeader("SQLite format 3\0", 16);
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;
    char header[16] = {};
    in.read(header, sizeof header);
    auto got = static_cast<size_t>(in.gcount());
    return got == 0 || std::string_view(header, got) == kHeader;
}

} // namespace

std::optional<fs::path> PipelineHistoryStore::defaultStoreURL(const fs::path& dataDirectory) {
    if (dataDirectory.empty()) return std::nullopt;
    std::error_code ignored;
    fs::create_directories(dataDirectory, ignored);
    return dataDirectory / kFileName;
}

PipelineHistoryStore::PipelineHistoryStore(std::optional<fs::path> storeURL, Scheduler& main)
    : PipelineHistoryStore(std::move(storeURL), main, Options{}) {}

PipelineHistoryStore::PipelineHistoryStore(std::optional<fs::path> storeURL, Scheduler& main, Options options)
    : main_(main), options_(std::move(options)) {
    if (!options_.printLine) options_.printLine = printToStandardOutput;
    open(storeURL);
}

PipelineHistoryStore::~PipelineHistoryStore() = default;

void PipelineHistoryStore::open(const std::optional<fs::path>& storeURL) {
    if (!storeURL) {
        db_ = openInMemory();
        if (!db_) {
            options_.printLine(std::string(kPrefix) +
                               "Failed to recover persistent store. Falling back to in-memory history.");
            db_ = openInMemory();
        }
        location_ = db_ ? PipelineHistoryStoreLocation::inMemory : PipelineHistoryStoreLocation::notLoaded;
        if (!db_) loadProblem_ = "The run history is not available: it could not be created in memory.";
        return;
    }

    const fs::path& file = *storeURL;
    auto opened = openFile(file);
    if (!opened && opened.error().damaged) {
        options_.printLine(std::string(kPrefix) + "Failed to load persistent store at " + file.string() +
                           ". Attempting recovery.");
        log_.error("the run history at %s cannot be read (%s); setting it aside", file.c_str(),
                   opened.error().reason.c_str());
        auto movedTo = setAside(file);
        if (movedTo) {
            damagedStoreMovedTo_ = *movedTo;
            opened = openFile(file);
            if (opened) {
                loadProblem_ =
                    "The run history could not be read and a new one was started. The damaged file "
                    "was kept as \"" +
                    movedTo->filename().string() + "\".";
            }
        } else {
            log_.error("the damaged run history could not be set aside: %s", movedTo.error().c_str());
            opened = fail(OpenFailure{false, movedTo.error()});
        }
        if (!opened)
            options_.printLine(std::string(kPrefix) +
                               "Failed to recover persistent store. Falling back to in-memory history.");
    } else if (!opened) {
        // Locked, unwritable or not a file: nothing is wrong with the history itself, so it is left
        // exactly as it is and this session keeps its runs in memory.
        options_.printLine(std::string(kPrefix) + "Failed to load persistent store at " + file.string() +
                           " (" + opened.error().reason + "). Falling back to in-memory history.");
    }
    if (opened) {
        db_ = std::move(opened.value());
        location_ = PipelineHistoryStoreLocation::onDisk;
        return;
    }
    std::string reason = opened.error().reason;
    loadProblemCause_ = opened.error().cause;
    // A disk we cannot write to, or a full one, fails in more ways than SQLite reports as such (a history
    // in write-ahead mode cannot even be opened without writing its index beside it). Read-only first:
    // there no room would help.
    if (*loadProblemCause_ == PipelineHistoryStoreCause::other && cannotWrite(file))
        loadProblemCause_ = PipelineHistoryStoreCause::readOnly;
    else if (*loadProblemCause_ == PipelineHistoryStoreCause::other && files::isOutOfSpace(file))
        loadProblemCause_ = PipelineHistoryStoreCause::diskFull;
    db_ = openInMemory();
    location_ = db_ ? PipelineHistoryStoreLocation::inMemory : PipelineHistoryStoreLocation::notLoaded;
    if (!db_)
        loadProblem_ = "The run history is not available (" + reason + ").";
    else if (damagedStoreMovedTo_)
        loadProblem_ = "The run history could not be read; the damaged file was kept as \"" +
                       damagedStoreMovedTo_->filename().string() +
                       "\". Dictations of this session will not be kept after the app quits.";
    else
        loadProblem_ = "The run history could not be opened (" + reason +
                       "). Dictations of this session will not be kept after the app quits.";
    log_.error("%s", loadProblem_->c_str());
}

Result<std::unique_ptr<SqliteDatabase>, PipelineHistoryStore::OpenFailure>
PipelineHistoryStore::openFile(const fs::path& file) {
    std::error_code error;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    auto status = fs::status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return fail(
            OpenFailure{false, "the path is not a regular file", PipelineHistoryStoreCause::notAFile});
    if (!fs::exists(status)) {
        // Created by us first, so that the history (and its log, which takes the same permissions) can
        // only be read by this user.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(OpenFailure{false, std::strerror(errno), causeOfSystemError(errno)});
        if (fd >= 0) ::close(fd);
    }
    // SQLite takes any file for a database until it reads it, and would then fold a log it finds into
    // it; a file that does not even start like a database is told apart before SQLite touches it.
    if (!startsLikeADatabase(file)) return fail(OpenFailure{true, "the file is not a database"});
    auto db = SqliteDatabase::open(file.string(), /*create=*/false, options_.busyTimeoutMilliseconds);
    if (!db) return fail(OpenFailure{db.error().isDamage(), db.error().message, causeOf(db.error())});
    db.value()->setCheckpointOnClose(false);
    auto prepared = prepareSchema(*db.value(), /*isFile=*/true);
    if (!prepared)
        return fail(OpenFailure{prepared.error().damaged, prepared.error().reason, prepared.error().cause});
    db.value()->setCheckpointOnClose(true);
    return std::move(db.value());
}

std::unique_ptr<SqliteDatabase> PipelineHistoryStore::openInMemory() {
    auto db = SqliteDatabase::open(":memory:", /*create=*/true, 0);
    if (!db || !prepareSchema(*db.value(), /*isFile=*/false)) return nullptr;
    return std::move(db.value());
}

Result<fs::path, std::string> PipelineHistoryStore::setAside(const fs::path& file) {
    auto moved = files::moveAside(file);
    if (!moved) return fail(moved.error());
    // The log and its index belong to the damaged file: they go with it, or a new database at the same
    // path would replay the old log into itself.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = file;
        companion += suffix;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(companion, error))) continue;
        fs::path target = moved.value();
        target += suffix;
        fs::rename(companion, target, error);
        if (error) return fail("cannot move " + companion.string() + ": " + error.message());
    }
    return moved.value();
}

Result<void, Error> PipelineHistoryStore::requireLoaded() const {
    if (!db_) {
        return fail(
            Error(kErrorDomain, notLoaded, loadProblem_.value_or("The run history is not available.")));
    }
    return {};
}

Error PipelineHistoryStore::saveError(const SqliteError& error) const {
    if (error.isFull())
        return Error(kErrorDomain, diskFull, "The run history could not be saved: the disk is full.");
    return Error(kErrorDomain, saveFailed, "The run history could not be saved: " + error.message + ".");
}

Error PipelineHistoryStore::readError(const SqliteError& error) const {
    return Error(kErrorDomain, readFailed, "The run history could not be read: " + error.message + ".");
}

std::vector<std::string>
PipelineHistoryStore::acceptedAudioNames(std::vector<std::optional<std::string>> names) const {
    std::vector<std::string> accepted;
    for (auto& name : names) {
        if (!name) continue;
        if (SavedAudioFileName::isValid(*name))
            accepted.push_back(std::move(*name));
        else
            log_.error("a removed run named an audio file that is not one of ours; it was left alone");
    }
    return accepted;
}

template <class T, class Body> Result<T, Error> PipelineHistoryStore::writeTransaction(Body body) {
    if (auto loaded = requireLoaded(); !loaded) return fail(loaded.error());
    if (auto begun = db_->exec("BEGIN IMMEDIATE"); !begun) return fail(saveError(begun.error()));
    auto result = body();
    if (!result) {
        (void)db_->exec("ROLLBACK");
        return fail(saveError(result.error()));
    }
    if (auto committed = db_->exec("COMMIT"); !committed) {
        (void)db_->exec("ROLLBACK");
        return fail(saveError(committed.error()));
    }
    return std::move(result.value());
}

Result<std::vector<PipelineHistoryItem>, Error> PipelineHistoryStore::loadAllHistory() {
    if (auto loaded = requireLoaded(); !loaded) return fail(loaded.error());
    auto statement = db_->prepare("SELECT " + columnList() +
                                  " FROM PipelineHistoryEntry ORDER BY timestamp DESC, rowid DESC");
    if (!statement) return fail(readError(statement.error()));
    std::vector<PipelineHistoryItem> items;
    size_t unaddressable = 0;
    Date now = main_.wallNow();
    for (;;) {
        auto row = statement->step();
        if (!row) return fail(readError(row.error()));
        if (!*row) break;
        auto item = makeHistoryItem(*statement, now);
        if (!item) {
            ++unaddressable;
            continue;
        }
        if (item->audioFileName && !SavedAudioFileName::isValid(*item->audioFileName)) {
            // Never handed out: callers join it to the audio folder.
            log_.error("run %s names an audio file that is not one of ours; it is shown without audio",
                       item->id.string().c_str());
            item->audioFileName.reset();
        }
        items.push_back(std::move(*item));
    }
    if (unaddressable > 0)
        log_.error("%zu run-history rows have no valid id and were skipped", unaddressable);
    return items;
}

Result<std::vector<std::string>, Error> PipelineHistoryStore::audioFileNames() {
    if (auto loaded = requireLoaded(); !loaded) return fail(loaded.error());
    auto statement =
        db_->prepare("SELECT audioFileName FROM PipelineHistoryEntry WHERE audioFileName IS NOT NULL");
    if (!statement) return fail(readError(statement.error()));
    std::vector<std::string> names;
    for (;;) {
        auto row = statement->step();
        if (!row) return fail(readError(row.error()));
        if (!*row) break;
        names.push_back(statement->text(0).value_or(""));
    }
    return names;
}

Result<std::vector<std::string>, SqliteError> PipelineHistoryStore::deleteRows(std::optional<Date> from) {
    std::string where = from ? " WHERE timestamp >= ?1" : "";
    auto select = db_->prepare("SELECT audioFileName FROM PipelineHistoryEntry" + where +
                               " ORDER BY timestamp DESC, rowid DESC");
    if (!select) return fail(select.error());
    if (from) select->bind(1, storedTimestamp(*from));
    std::vector<std::optional<std::string>> names;
    for (;;) {
        auto row = select->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        names.push_back(select->text(0));
    }
    auto remove = db_->prepare("DELETE FROM PipelineHistoryEntry" + where);
    if (!remove) return fail(remove.error());
    if (from) remove->bind(1, storedTimestamp(*from));
    if (auto done = remove->run(); !done) return fail(done.error());
    return acceptedAudioNames(std::move(names));
}

Result<std::vector<std::string>, SqliteError> PipelineHistoryStore::trimRows(int count) {
    if (count <= 0) return deleteRows(std::nullopt);
    const std::string removed = "SELECT rowid FROM PipelineHistoryEntry ORDER BY timestamp DESC, rowid DESC "
                                "LIMIT -1 OFFSET ?1";
    auto select = db_->prepare("SELECT audioFileName FROM PipelineHistoryEntry WHERE rowid IN (" + removed +
                               ") ORDER BY timestamp DESC, rowid DESC");
    if (!select) return fail(select.error());
    select->bind(1, static_cast<std::int64_t>(count));
    std::vector<std::optional<std::string>> names;
    for (;;) {
        auto row = select->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        names.push_back(select->text(0));
    }
    if (names.empty()) return std::vector<std::string>{};
    auto remove = db_->prepare("DELETE FROM PipelineHistoryEntry WHERE rowid IN (" + removed + ")");
    if (!remove) return fail(remove.error());
    remove->bind(1, static_cast<std::int64_t>(count));
    if (auto done = remove->run(); !done) return fail(done.error());
    return acceptedAudioNames(std::move(names));
}

Result<std::vector<std::string>, Error> PipelineHistoryStore::append(const PipelineHistoryItem& item,
                                                                     int limit) {
    if (item.audioFileName && !SavedAudioFileName::isValid(*item.audioFileName)) {
        return fail(Error(kErrorDomain, invalidAudioFileName,
                          "The run names an audio file that is not a saved recording: \"" +
                              *item.audioFileName + "\"."));
    }
    return writeTransaction<std::vector<std::string>>([&]() -> Result<std::vector<std::string>, SqliteError> {
        if (auto inserted = insertRow(*db_, item); !inserted) return fail(inserted.error());
        return trimRows(limit);
    });
}

Result<void, Error> PipelineHistoryStore::update(const PipelineHistoryItem& item) {
    auto written = writeTransaction<bool>([&]() -> Result<bool, SqliteError> {
        auto statement = db_->prepare(
            "UPDATE PipelineHistoryEntry SET intent = ?1, selectedText = ?2, capturedSelection = ?3, "
            "rawTranscript = ?4, postProcessedTranscript = ?5, postProcessingPrompt = ?6, systemPrompt = ?7, "
            "contextSystemPrompt = ?8, postProcessingStatus = ?9, debugStatus = ?10, contextAppName = ?11, "
            "contextBundleIdentifier = ?12, contextWindowTitle = ?13 WHERE rowid = (SELECT rowid FROM "
            "PipelineHistoryEntry WHERE id = ?14 COLLATE NOCASE ORDER BY rowid LIMIT 1)");
        if (!statement) return fail(statement.error());
        statement->bind(1, rawValue(item.intent));
        statement->bind(2, item.selectedText);
        statement->bind(3, item.capturedSelection);
        statement->bind(4, std::string_view(item.rawTranscript));
        statement->bind(5, std::string_view(item.postProcessedTranscript));
        statement->bind(6, item.postProcessingPrompt);
        statement->bind(7, item.systemPrompt);
        statement->bind(8, item.contextSystemPrompt);
        statement->bind(9, std::string_view(item.postProcessingStatus));
        statement->bind(10, std::string_view(item.debugStatus));
        statement->bind(11, item.contextAppName);
        statement->bind(12, item.contextBundleIdentifier);
        statement->bind(13, item.contextWindowTitle);
        statement->bind(14, std::string_view(item.id.string()));
        if (auto done = statement->run(); !done) return fail(done.error());
        return true;
    });
    if (!written) return fail(written.error());
    return {};
}

Result<std::optional<std::string>, Error> PipelineHistoryStore::deleteEntry(const Uuid& id) {
    auto removed = writeTransaction<std::vector<std::optional<std::string>>>(
        [&]() -> Result<std::vector<std::optional<std::string>>, SqliteError> {
            auto select = db_->prepare("SELECT rowid, audioFileName FROM PipelineHistoryEntry WHERE id = ?1 "
                                       "COLLATE NOCASE ORDER BY rowid LIMIT 1");
            if (!select) return fail(select.error());
            select->bind(1, std::string_view(id.string()));
            auto row = select->step();
            if (!row) return fail(row.error());
            if (!*row) return std::vector<std::optional<std::string>>{};
            std::int64_t rowid = select->integer(0);
            std::optional<std::string> name = select->text(1);
            auto remove = db_->prepare("DELETE FROM PipelineHistoryEntry WHERE rowid = ?1");
            if (!remove) return fail(remove.error());
            remove->bind(1, rowid);
            if (auto done = remove->run(); !done) return fail(done.error());
            return std::vector<std::optional<std::string>>{std::move(name)};
        });
    if (!removed) return fail(removed.error());
    auto names = acceptedAudioNames(std::move(removed.value()));
    if (names.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(names.front()));
}

Result<std::vector<std::string>, Error>
PipelineHistoryStore::deleteHistory(PipelineHistoryDeletionRange range, Date now) {
    return writeTransaction<std::vector<std::string>>([&] { return deleteRows(cutoff(range, now)); });
}

Result<std::vector<std::string>, Error> PipelineHistoryStore::trim(int count) {
    return writeTransaction<std::vector<std::string>>([&] { return trimRows(count); });
}

} // namespace talvora
