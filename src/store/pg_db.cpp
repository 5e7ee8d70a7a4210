/*
 * Opens PostgreSQL connections through libpq, runs statements on them and turns what comes back
 * into plain strings. Failure is kept as state, not thrown: a null pointer from libpq becomes a
 * result or connection whose ok() is false and whose error() reads "out of memory". Each exec
 * hands its raw result to a PgResult, which owns and frees it. Messages pass through pgOneLine,
 * with quoted input masked before it in parseReason and the connection's password masked after it
 * in scrub.
 */
#include "store/pg_db.h"

#include <libpq-fe.h>

#include <cstring>
#include <set>

namespace kelvaro {

std::string pgOneLine(const std::string& message)
{
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\n' || message[i] == '\r') {
            while (i + 1 < message.size() && std::strchr(" \t\r\n", message[i + 1])) ++i;
            // The run of breaks and indentation was skipped above, so "a\r\n  b\n" gives "a b "
            // here and the trim below leaves "a b".
            out += ' ';
        } else {
            out += message[i];
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

bool pgIsConnectionString(const std::string& text)
{
    return text.starts_with("postgresql://") || text.starts_with("postgres://") ||
           text.find('=') != std::string::npos;
}

namespace {

// libpq's keyword names (what a parse of the empty string sets nothing of).
const std::set<std::string>& keywordNames()
{
    // Built once, on first use. If the parse fails the set stays empty, and parseReason then masks
    // keyword names too.
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        if (PQconninfoOption* all = PQconninfoParse("", nullptr)) {
            for (const PQconninfoOption* o = all; o->keyword; ++o) out.insert(o->keyword);
            PQconninfoFree(all);
        }
        return out;
    }();
    return names;
}

// libpq's reason for not reading a connection string, each quoted part of the text that is not
// a keyword name (or a lone "=" or "]") made "...".
std::string parseReason(const std::string& message)
{
    // i is the first character not yet copied. For: missing "=" after "abc", the first pair is
    // kept as it is and the second becomes "...", while the text between them is copied unchanged.
    std::string out;
    size_t i = 0;
    for (size_t open = message.find('"'); open != std::string::npos; open = message.find('"', i)) {
        const size_t close = message.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string quoted = message.substr(open + 1, close - open - 1);
        out.append(message, i, open + 1 - i);
        out += quoted == "=" || quoted == "]" || keywordNames().contains(quoted) ? quoted : "...";
        out += '"';
        i = close + 1;
    }
    // An unpaired quote keeps nothing after it.
    const size_t stray = message.find('"', i);
    out.append(message, i, stray == std::string::npos ? std::string::npos : stray - i);
    return pgOneLine(out);
}

}  // namespace

std::optional<std::vector<PgKeyword>> pgParseConnection(const std::string& text, std::string* error)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &message);
    if (!options) {
        // libpq leaves the message null when it had no memory to write one.
        if (error) *error = message ? parseReason(message) : "out of memory";
        if (message) PQfreemem(message);
        return std::nullopt;
    }
    std::vector<PgKeyword> keywords;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        // libpq lists every keyword it knows; a null value marks one the text did not set.
        if (!o->val) continue;
        const std::string name = o->keyword;
        const bool secret = (o->dispchar && std::strchr(o->dispchar, '*')) || name.find("password") != std::string::npos;
        // Name and value are copied into strings here, since PQconninfoFree below releases the
        // originals.
        keywords.push_back({name, o->val, secret});
    }
    PQconninfoFree(options);
    return keywords;
}

PgResult::~PgResult()
{
    if (r_) PQclear(r_);
}

bool PgResult::ok() const
{
    if (!r_) return false;
    const ExecStatusType s = PQresultStatus(r_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

int PgResult::rows() const { return r_ ? PQntuples(r_) : 0; }

int PgResult::columns() const { return r_ ? PQnfields(r_) : 0; }

std::string PgResult::value(int row, int column) const
{
    if (!r_ || row >= PQntuples(r_) || column >= PQnfields(r_) || PQgetisnull(r_, row, column)) return {};
    return std::string(PQgetvalue(r_, row, column), static_cast<size_t>(PQgetlength(r_, row, column)));
}

bool PgResult::isNull(int row, int column) const
{
    return !r_ || row >= PQntuples(r_) || column >= PQnfields(r_) || PQgetisnull(r_, row, column);
}

std::string PgResult::error() const
{
    if (!r_) return "out of memory";
    return pgOneLine(PQresultErrorMessage(r_));
}

std::string PgResult::sqlState() const
{
    // An error raised by libpq itself, such as a lost connection, carries no SQLSTATE, so the
    // field can be null.
    const char* state = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

std::unique_ptr<PgConnection> PgConnection::open(const std::vector<std::pair<std::string, std::string>>& params)
{
    // These arrays only borrow the strings in params, and libpq finds their end by the null entry
    // pushed last.
    std::vector<const char*> keywords, values;
    for (const auto& [k, v] : params) {
        keywords.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return std::unique_ptr<PgConnection>(new PgConnection(PQconnectdbParams(keywords.data(), values.data(), 0)));
}

PgConnection::~PgConnection()
{
    if (conn_) PQfinish(conn_);
}

bool PgConnection::ok() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

// Several statements in one text run as a single transaction unless the text has its own BEGIN or
// COMMIT, and the result is that of the last one run.
PgResult PgConnection::exec(const char* sql) { return PgResult(conn_ ? PQexec(conn_, sql) : nullptr); }

PgResult PgConnection::exec(const char* sql, const PgParams& params)
{
    if (!conn_) return PgResult(nullptr);
    std::vector<const char*> values;
    values.reserve(params.size());
    // An absent parameter becomes a null pointer, which libpq sends as SQL NULL; an empty string
    // stays an empty string.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return PgResult(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0));
}

std::string PgConnection::error() const
{
    if (!conn_) return "out of memory";
    return scrub(pgOneLine(PQerrorMessage(conn_)));
}

std::string PgConnection::scrub(std::string text) const
{
    const char* pass = conn_ ? PQpass(conn_) : nullptr;
    // An empty password would match at every position, and the loop below would never end.
    if (!pass || !*pass) return text;
    const std::string secret(pass);
    // The search resumes after the three stars just written, so a password of "*" does not match
    // its own mask: "a*b" becomes "a***b" and the search goes on at "b".
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace kelvaro
