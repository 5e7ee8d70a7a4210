// A thin layer over the sqlite3 C API: a prepared statement that finalizes itself, values bound
// by position, and a transaction that rolls back unless committed. Nothing here builds SQL from
// values.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvaro {

// One prepared statement on a connection; finalized when it goes.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the text did not prepare; error() says why.
    bool ok() const { return stmt_ != nullptr; }

    // Parameters are numbered from 1.
    void bind(int index, const std::string& text);
    void bind(int index, int64_t value);
    void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
    void bind(int index, double value);
    void bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code; reset() makes it ready to run again.
    int step();
    void reset();

    // The current row's columns, numbered from 0; NULL reads as "" or 0.
    std::string text(int column) const;
    int64_t integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

    // The connection's message for the last failure.
    std::string error() const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int prepareCode_ = 0;
};

// Runs SQL text without values (schema, pragmas, transaction control): the result code, and
// *error with the connection's message when it is not SQLITE_OK.
int sqliteExec(sqlite3* db, const char* sql, std::string* error);

// A write transaction: BEGIN IMMEDIATE (or a savepoint when one is already open on the
// connection), rolled back when it goes uncommitted.
class SqliteTransaction {
public:
    explicit SqliteTransaction(sqlite3* db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // False when it did not begin (the store busy beyond its timeout, or failing); error() says why.
    bool begun() const { return begun_; }
    bool commit();
    const std::string& error() const { return error_; }

private:
    sqlite3* db_ = nullptr;
    bool begun_ = false, done_ = false, nested_ = false;
    std::string error_;
};

}  // namespace kelvaro
