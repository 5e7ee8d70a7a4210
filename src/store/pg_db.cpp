#include "store/pg_db.h"

#include <libpq-fe.h>

#include <cstring>

namespace kelvaro {

std::string pgOneLine(const std::string& message)
{
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\n' || message[i] == '\r') {
            while (i + 1 < message.size() && std::strchr(" \t\r\n", message[i + 1])) ++i;
            out += ' ';
        } else {
            out += message[i];
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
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
    const char* state = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

std::unique_ptr<PgConnection> PgConnection::open(const std::vector<std::pair<std::string, std::string>>& params)
{
    std::vector<const char*> keywords, values;
    for (const auto& [k, v] : params) {
        keywords.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return std::unique_ptr<PgConnection>(new PgConnection(PQconnectdbParams(keywords.data(), values.data(), 1)));
}

PgConnection::~PgConnection()
{
    if (conn_) PQfinish(conn_);
}

bool PgConnection::ok() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

PgResult PgConnection::exec(const char* sql) { return PgResult(conn_ ? PQexec(conn_, sql) : nullptr); }

PgResult PgConnection::exec(const char* sql, const PgParams& params)
{
    if (!conn_) return PgResult(nullptr);
    std::vector<const char*> values;
    values.reserve(params.size());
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
    if (!pass || !*pass) return text;
    const std::string secret(pass);
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

}  // namespace kelvaro
