// A thin layer over libpq: a connection and a result, each freed when it goes out of scope.
// Values always travel as text parameters ($1, $2, ...); SQL text is only ever fixed text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kelvaro {

// Parameters of one statement, as text; an absent one is SQL NULL.
using PgParams = std::vector<std::optional<std::string>>;

// One statement's result. ok() when the statement succeeded (a command or rows).
class PgResult {
public:
    explicit PgResult(pg_result* r) : r_(r) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
    PgResult& operator=(PgResult&&) = delete;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    bool ok() const;
    int rows() const;
    int columns() const;
    // The text of a field; "" for NULL or out of range.
    std::string value(int row, int column) const;
    bool isNull(int row, int column) const;
    // The server's or libpq's message, as one line.
    std::string error() const;
    // The error's SQLSTATE ("42P01": no such table); "" when it has none.
    std::string sqlState() const;

private:
    pg_result* r_ = nullptr;
};

class PgConnection {
public:
    // Connects with PQconnectdbParams, each value as it is (a "dbname" is not read as a URL or
    // conninfo string; a later value of a keyword overrides an earlier one, an empty value is
    // passed over). Always returns a connection; check ok().
    static std::unique_ptr<PgConnection> open(const std::vector<std::pair<std::string, std::string>>& params);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Whether the connection is up (PQstatus).
    bool ok() const;
    // Runs fixed SQL text, which may hold several statements and takes no values.
    PgResult exec(const char* sql);
    // Runs one statement with its values bound as text parameters.
    PgResult exec(const char* sql, const PgParams& params);
    // libpq's last message, as one line, with the password this connection used taken out.
    std::string error() const;
    // Takes the password this connection used (if any) out of a text.
    std::string scrub(std::string text) const;

private:
    explicit PgConnection(pg_conn* c) : conn_(c) {}
    pg_conn* conn_ = nullptr;
};

// One keyword of a connection as libpq takes it. secret: libpq hides its value (a password).
struct PgKeyword {
    std::string name;
    std::string value;
    bool secret = false;
};

// Whether libpq reads the text as a URL ("postgresql://", "postgres://") or a conninfo string
// (it holds "="), rather than as a name.
bool pgIsConnectionString(const std::string& text);

// A URL or conninfo string read by libpq's own parser (PQconninfoParse): every keyword it sets,
// in libpq's order, no defaults added. Nothing and *error when libpq cannot read it; the error
// keeps no part of the text but libpq's keyword names (libpq's own message quotes what it could
// not read, which may be a password).
std::optional<std::vector<PgKeyword>> pgParseConnection(const std::string& text, std::string* error);

// A libpq message as one line: line breaks and the indentation after them become one space,
// and the trailing line break goes.
std::string pgOneLine(const std::string& message);

}  // namespace kelvaro
