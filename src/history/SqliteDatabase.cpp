#include "history/SqliteDatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <utility>

namespace talvora {

namespace {
SqliteError errorOf(sqlite3* db, int code) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return SqliteError{code, message ? message : sqlite3_errstr(code), db ? sqlite3_system_errno(db) : 0};
}
} // namespace

bool SqliteError::isDamage() const {
    return primaryCode() == SQLITE_NOTADB || primaryCode() == SQLITE_CORRUPT;
}

bool SqliteError::isSchemaRefusal() const {
    return primaryCode() == SQLITE_CONSTRAINT || primaryCode() == SQLITE_ERROR ||
           primaryCode() == SQLITE_MISMATCH;
}

bool SqliteError::isBusy() const { return primaryCode() == SQLITE_BUSY || primaryCode() == SQLITE_LOCKED; }

// The connection's system error number stays from its last failed call: it tells about this error only
// when the error is one of a system call.
bool SqliteError::isFull() const {
    const bool system = primaryCode() == SQLITE_IOERR || primaryCode() == SQLITE_CANTOPEN;
    return primaryCode() == SQLITE_FULL || (system && (systemErrno == ENOSPC || systemErrno == EDQUOT));
}

bool SqliteError::isReadOnly() const {
    const bool system = primaryCode() == SQLITE_IOERR || primaryCode() == SQLITE_CANTOPEN;
    return primaryCode() == SQLITE_READONLY ||
           (system && (systemErrno == EROFS || systemErrno == EACCES || systemErrno == EPERM));
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        db_ = std::exchange(other.db_, nullptr);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::bind(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::bind(int index, const std::optional<std::string>& text) {
    if (text)
        bind(index, std::string_view(*text));
    else
        sqlite3_bind_null(statement_, index);
}

void SqliteStatement::bind(int index, double value) { sqlite3_bind_double(statement_, index, value); }

void SqliteStatement::bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }

Result<bool, SqliteError> SqliteStatement::step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return fail(errorOf(db_, sqlite3_extended_errcode(db_)));
}

Result<void, SqliteError> SqliteStatement::run() {
    for (;;) {
        auto row = step();
        if (!row) return fail(row.error());
        if (!*row) return {};
    }
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::string> SqliteStatement::text(int column) const {
    if (isNull(column)) return std::nullopt;
    const unsigned char* bytes = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    if (!bytes) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

std::optional<double> SqliteStatement::real(int column) const {
    int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_double(statement_, column);
}

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

Result<std::unique_ptr<SqliteDatabase>, SqliteError>
SqliteDatabase::open(const std::string& path, bool create, int busyTimeoutMilliseconds) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        SqliteError error = errorOf(db, db ? sqlite3_extended_errcode(db) : code);
        sqlite3_close(db);
        return fail(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::setCheckpointOnClose(bool enabled) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, enabled ? 0 : 1, nullptr);
}

SqliteError SqliteDatabase::lastError() const { return errorOf(db_, sqlite3_extended_errcode(db_)); }

Result<SqliteStatement, SqliteError> SqliteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return fail(lastError());
    }
    return SqliteStatement(db_, statement);
}

Result<void, SqliteError> SqliteDatabase::exec(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) return fail(statement.error());
    return statement->run();
}

Result<std::optional<std::string>, SqliteError> SqliteDatabase::queryText(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) return fail(statement.error());
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<std::string>();
    return statement->text(0);
}

} // namespace talvora
