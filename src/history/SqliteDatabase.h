#pragma once

#include "foundation/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace talvora {

// An SQLite result code (extended) with the library's message for it, and the system's error number
// behind it where a system call failed (0 otherwise).
struct SqliteError {
    int code = 0;
    std::string message;
    int systemErrno = 0;

    int primaryCode() const { return code & 0xFF; }
    // The file is not a database or its content is damaged.
    bool isDamage() const;
    // Another connection holds the lock we need.
    bool isBusy() const;
    // The disk (or the user's quota) has no room for what was to be written.
    bool isFull() const;
    // The file or its folder cannot be written: read-only, or not ours to write.
    bool isReadOnly() const;
    // The schema refused the statement: a constraint, a trigger, a column it does not have or a type.
    bool isSchemaRefusal() const;
};

// One prepared statement; values are bound by position (from 1) and read by column (from 0). Text is
// only ever passed as a bound parameter, never spliced into SQL.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    void bind(int index, std::string_view text);
    void bind(int index, const std::optional<std::string>& text);
    void bind(int index, double value);
    void bind(int index, std::int64_t value);

    // true: a row is ready; false: done.
    Result<bool, SqliteError> step();
    // Runs to completion, ignoring rows.
    Result<void, SqliteError> run();

    bool isNull(int column) const;
    std::optional<std::string> text(int column) const;
    std::optional<double> real(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// One connection, closed at destruction.
class SqliteDatabase {
public:
    // `path` ":memory:" gives a private database in memory. The file is not read until the first
    // statement, so opening a file that is no database succeeds here and fails there.
    static Result<std::unique_ptr<SqliteDatabase>, SqliteError> open(const std::string& path, bool create,
                                                                     int busyTimeoutMilliseconds);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Whether closing the last connection folds the write-ahead log into the file and removes it (on by
    // default). Off while a file is still being checked, so a file we end up setting aside keeps its log.
    void setCheckpointOnClose(bool enabled);

    Result<SqliteStatement, SqliteError> prepare(std::string_view sql);
    // One statement without parameters (pragmas, schema, transaction control).
    Result<void, SqliteError> exec(std::string_view sql);
    // The first column of the first row as text (for pragmas); nothing when there is no row.
    Result<std::optional<std::string>, SqliteError> queryText(std::string_view sql);

private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    SqliteError lastError() const;

    sqlite3* db_ = nullptr;
};

} // namespace talvora
