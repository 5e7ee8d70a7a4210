/*
 * Runs SQL on an SQLite connection that it borrows and never closes. A statement is prepared once,
 * then goes through bind, step and reset for each run, while a transaction object brackets the
 * writes made during its life. Failures come back as result codes or text, and a statement's error
 * text is the connection's latest, so it has to be read before another call on that connection
 * replaces it.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

namespace kelvaro {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db)
{
    prepareCode_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &stmt_, nullptr);
    if (prepareCode_ != SQLITE_OK && stmt_ != nullptr) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go before step()
    // runs.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void SqliteStatement::bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void SqliteStatement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }

int SqliteStatement::step()
{
    // A failed prepare shows up here with its own code, so a caller may check step() alone. Text
    // holding no SQL prepares as SQLITE_OK with a null statement, and gives SQLITE_MISUSE.
    if (stmt_ == nullptr) return prepareCode_ != SQLITE_OK ? prepareCode_ : SQLITE_MISUSE;
    return sqlite3_step(stmt_);
}

void SqliteStatement::reset()
{
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; without this, a parameter left unbound in the next run
    // would repeat the last one.
    sqlite3_clear_bindings(stmt_);
}

std::string SqliteStatement::text(int column) const
{
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    if (t == nullptr) return {};
    // The byte count is asked for after the text, since fetching the text may convert the value
    // and change its length.
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string SqliteStatement::error() const { return sqlite3_errmsg(db_); }

int sqliteExec(sqlite3* db, const char* sql, std::string* error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error) *error = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc;
}

SqliteTransaction::SqliteTransaction(sqlite3* db) : db_(db)
{
    // Inside a transaction the caller opened (a bulk load), each write is a savepoint of it.
    nested_ = sqlite3_get_autocommit(db) == 0;
    // IMMEDIATE takes the write lock now, so a busy store fails here and not halfway through the
    // writes.
    begun_ = sqliteExec(db, nested_ ? "SAVEPOINT kelvaro_write" : "BEGIN IMMEDIATE", &error_) == SQLITE_OK;
}

SqliteTransaction::~SqliteTransaction()
{
    if (!begun_ || done_) return;
    std::string ignored;
    if (nested_) {
        // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE then removes it,
        // and the outer transaction goes on.
        sqliteExec(db_, "ROLLBACK TO kelvaro_write", &ignored);
        sqliteExec(db_, "RELEASE kelvaro_write", &ignored);
    } else if (sqlite3_get_autocommit(db_) == 0) {
        // A failed statement may already have rolled the transaction back.
        sqliteExec(db_, "ROLLBACK", &ignored);
    }
}

bool SqliteTransaction::commit()
{
    if (!begun_) return false;
    // On failure done_ stays false, so the destructor still rolls back. A nested RELEASE only
    // hands the writes to the outer transaction, which may yet undo them.
    if (sqliteExec(db_, nested_ ? "RELEASE kelvaro_write" : "COMMIT", &error_) != SQLITE_OK) return false;
    done_ = true;
    return true;
}

}  // namespace kelvaro
