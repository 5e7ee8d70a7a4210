#include "store/server_store.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "store/pg_db.h"

namespace kelvaro {

namespace {

// The advisory lock every bench takes while it brings the schema up to date, so two benches
// starting at once do not both migrate.
constexpr const char* kSchemaLockKey = "4903357730216110081";

// The steps that bring the schema from version v to v + 1 (step v at index v). Only ever
// appended to: a server at version v runs the steps from v on. Each step does nothing to what
// is already there (IF NOT EXISTS), so a server missing one of its tables (dropped by hand) is
// mended by running every step again.
const char* const kMigrations[] = {
    // 0 -> 1: the four kinds of record, each once by its uuid.
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " kind text NOT NULL, session_id text NOT NULL, board_id text NOT NULL, customer text NOT NULL,"
    " part text NOT NULL, revision text NOT NULL,"
    " started_iso timestamptz, started_iso_text text NOT NULL,"
    " log_path text NOT NULL, host text NOT NULL, program_version text NOT NULL, model text NOT NULL,"
    " link text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS readings ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " session_uuid text NOT NULL, log_path text NOT NULL, log_line integer NOT NULL,"
    " coupon text NOT NULL, serial text NOT NULL, \"timestamp\" text NOT NULL,"
    " time_iso timestamptz, time_iso_text text NOT NULL, verdict text NOT NULL,"
    " average double precision NOT NULL, minimum double precision NOT NULL,"
    " maximum double precision NOT NULL, nominal double precision NOT NULL,"
    " lower double precision NOT NULL, upper double precision NOT NULL,"
    " differential boolean NOT NULL, trace double precision NOT NULL, space double precision NOT NULL,"
    " channel text NOT NULL, averaging integer NOT NULL, filter_on boolean NOT NULL,"
    " filter_width_ps integer NOT NULL, dielectric double precision NOT NULL,"
    " window_start double precision NOT NULL, window_end double precision NOT NULL,"
    " coupon_start double precision NOT NULL, coupon_end double precision NOT NULL,"
    " zero double precision NOT NULL, cal_mode text NOT NULL,"
    " last_cal_iso timestamptz, last_cal_iso_text text NOT NULL,"
    " model text NOT NULL, link text NOT NULL, program_version text NOT NULL, host text NOT NULL,"
    " image_path text NOT NULL, csv_path text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS readings_coupon_time ON readings (coupon, time_iso);"
    "CREATE INDEX IF NOT EXISTS readings_session ON readings (session_uuid);"
    "CREATE TABLE IF NOT EXISTS calibrations ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " time_iso timestamptz, time_iso_text text NOT NULL, kind text NOT NULL, channel text NOT NULL,"
    " amplitude_coax double precision NOT NULL, amplitude_twinax double precision NOT NULL,"
    " delay integer NOT NULL, outcome text NOT NULL, model text NOT NULL, link text NOT NULL,"
    " host text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS voids ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " log_path text NOT NULL, log_line integer NOT NULL,"
    " time_iso timestamptz, time_iso_text text NOT NULL, reason text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());",
};
static_assert(std::size(kMigrations) == kServerSchemaVersion, "one migration step per schema version");

// The tables the steps make: a server whose version says it has them, but lacks one, is mended.
constexpr const char* kHasEveryTable =
    "SELECT t FROM unnest(ARRAY['sessions', 'readings', 'calibrations', 'voids']) WITH ORDINALITY AS u (t, n)"
    " WHERE to_regclass(t) IS NULL ORDER BY n";

// An error that says the schema is not as connect left it (a table, column or other object
// gone): connect again, which checks and mends it.
bool schemaError(const std::string& sqlState)
{
    return sqlState == "42P01" || sqlState == "42703" || sqlState == "42704";
}

// "INSERT INTO table (columns) VALUES ($1, ...) ON CONFLICT (uuid) DO NOTHING": fixed text made
// from the column names; the values are all parameters.
std::string insertSql(const char* table, std::initializer_list<const char*> columns)
{
    std::string sql = "INSERT INTO ";
    sql += table;
    sql += " (";
    std::string values;
    int n = 0;
    for (const char* c : columns) {
        if (n) {
            sql += ", ";
            values += ", ";
        }
        sql += c;
        values += '$';
        values += std::to_string(++n);
    }
    sql += ") VALUES (";
    sql += values;
    sql += ") ON CONFLICT (uuid) DO NOTHING";
    return sql;
}

const std::string& insertSession()
{
    static const std::string sql =
        insertSql("sessions", {"uuid", "kind", "session_id", "board_id", "customer", "part", "revision", "started_iso",
                               "started_iso_text", "log_path", "host", "program_version", "model", "link"});
    return sql;
}

const std::string& insertReading()
{
    static const std::string sql = insertSql(
        "readings",
        {"uuid", "session_uuid", "log_path", "log_line", "coupon", "serial", "\"timestamp\"", "time_iso",
         "time_iso_text", "verdict", "average", "minimum", "maximum", "nominal", "lower", "upper", "differential",
         "trace", "space", "channel", "averaging", "filter_on", "filter_width_ps", "dielectric", "window_start",
         "window_end", "coupon_start", "coupon_end", "zero", "cal_mode", "last_cal_iso", "last_cal_iso_text", "model",
         "link", "program_version", "host", "image_path", "csv_path"});
    return sql;
}

const std::string& insertCalibration()
{
    static const std::string sql =
        insertSql("calibrations", {"uuid", "time_iso", "time_iso_text", "kind", "channel", "amplitude_coax",
                                   "amplitude_twinax", "delay", "outcome", "model", "link", "host"});
    return sql;
}

const std::string& insertVoid()
{
    static const std::string sql =
        insertSql("voids", {"uuid", "log_path", "log_line", "time_iso", "time_iso_text", "reason"});
    return sql;
}

bool digits(const std::string& s, size_t at, size_t n, int* value)
{
    if (at + n > s.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return true;
}

// The text for the timestamptz column: the ISO time when it is a whole date and time with its
// UTC offset ("2026-12-14T09:05:07+01:00", "...Z", fractions of a second allowed), else NULL.
// A time the server would refuse must not hold back every record after it, so it goes as NULL
// and its text is kept beside it.
std::optional<std::string> instant(const std::string& iso)
{
    int y, mo, d, h, mi, s;
    if (iso.size() < 20 || !digits(iso, 0, 4, &y) || iso[4] != '-' || !digits(iso, 5, 2, &mo) || iso[7] != '-' ||
        !digits(iso, 8, 2, &d) || (iso[10] != 'T' && iso[10] != ' ') || !digits(iso, 11, 2, &h) || iso[13] != ':' ||
        !digits(iso, 14, 2, &mi) || iso[16] != ':' || !digits(iso, 17, 2, &s))
        return std::nullopt;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
        mi > 59 || s > 59)
        return std::nullopt;
    size_t at = 19;
    if (iso[at] == '.') {
        const size_t start = ++at;
        while (at < iso.size() && iso[at] >= '0' && iso[at] <= '9') ++at;
        if (at == start || at - start > 9) return std::nullopt;
    }
    if (at + 1 == iso.size() && iso[at] == 'Z') return iso;
    int oh, om;
    if (at + 6 == iso.size() && (iso[at] == '+' || iso[at] == '-') && digits(iso, at + 1, 2, &oh) &&
        iso[at + 3] == ':' && digits(iso, at + 4, 2, &om) && oh <= 15 && om <= 59)
        return iso;
    return std::nullopt;
}

std::string number(double v)
{
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string boolean(bool v) { return v ? "true" : "false"; }

// libpq's own places decide the timeout when the environment names one; else 5 s.
bool timeoutFromEnvironment()
{
    const char* t = std::getenv("PGCONNECT_TIMEOUT");
    return t && *t;
}

bool isUrl(const std::string& url) { return url.starts_with("postgresql://") || url.starts_with("postgres://"); }

// Replaces a "password=..." value (bare up to white space, or quoted with backslash escapes)
// in a conninfo string.
std::string redactConninfo(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t key = text.find("password", i);
        if (key == std::string::npos) break;
        // "password", and "sslpassword" (the client key's passphrase).
        const size_t word = key >= 3 && text.compare(key - 3, 3, "ssl") == 0 ? key - 3 : key;
        const bool atWord = word == 0 || text[word - 1] == ' ' || text[word - 1] == '\t' || text[word - 1] == '\n';
        size_t eq = key + 8;
        while (eq < text.size() && (text[eq] == ' ' || text[eq] == '\t')) ++eq;
        if (!atWord || eq >= text.size() || text[eq] != '=') {
            out.append(text, i, key + 8 - i);
            i = key + 8;
            continue;
        }
        size_t v = eq + 1;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
        out.append(text, i, v - i);
        out += "***";
        if (v < text.size() && text[v] == '\'') {
            ++v;
            while (v < text.size() && text[v] != '\'') v += text[v] == '\\' ? 2 : 1;
            v = v < text.size() ? v + 1 : text.size();
        } else {
            while (v < text.size() && text[v] != ' ' && text[v] != '\t' && text[v] != '\n') ++v;
        }
        i = v;
    }
    out.append(text, std::min(i, text.size()), std::string::npos);
    return out;
}

// Replaces the password of a URL: "user:secret@host" and a "password=" query value.
std::string redactUri(const std::string& url)
{
    std::string out = url;
    const size_t start = out.find("://") + 3;
    const size_t query = out.find('?', start);
    const size_t at = out.rfind('@', query == std::string::npos ? std::string::npos : query);
    if (at != std::string::npos && at >= start) {
        const size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    for (size_t q = out.find('?', start); q != std::string::npos; q = out.find('&', q + 1)) {
        size_t v;
        if (out.compare(q + 1, 9, "password=") == 0)
            v = q + 10;
        else if (out.compare(q + 1, 12, "sslpassword=") == 0)
            v = q + 13;
        else
            continue;
        const size_t end = out.find('&', v);
        out.replace(v, (end == std::string::npos ? out.size() : end) - v, "***");
    }
    return out;
}

}  // namespace

std::string redactedUrl(const std::string& url) { return isUrl(url) ? redactUri(url) : redactConninfo(url); }

std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t len = 0;
        unsigned min = 0, cp = 0;
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Not overlong, not a surrogate, not past U+10FFFF, and no NUL (a server takes none).
        ok = ok && cp >= min && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF && cp != 0;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";   // U+FFFD, the replacement character
            ++i;
        }
    }
    return out;
}

bool holdsPassword(const std::string& url) { return redactedUrl(url) != url; }

std::string passwordRefusal(const std::string& where)
{
    return where + " holds a password, which others could read there: put it in ~/.pgpass or a service file";
}

ServerStore::ServerStore(std::unique_ptr<PgConnection> db, std::string label)
    : db_(std::move(db)), label_(std::move(label))
{
}

ServerStore::~ServerStore() = default;

std::unique_ptr<ServerStore> ServerStore::connect(const std::string& url, std::string* error)
{
    const std::string label = redactedUrl(url);
    if (url.empty()) {
        if (error) *error = "results server: no URL or service name given";
        return nullptr;
    }
    auto failed = [&](const std::string& why) {
        if (error) {
            *error = std::string("results server ") += label;
            *error += ": ";
            *error += why;
        }
        return nullptr;
    };

    // Values before the URL are defaults the URL may override.
    std::vector<std::pair<std::string, std::string>> params;
    if (!timeoutFromEnvironment()) params.emplace_back("connect_timeout", "5");
    params.emplace_back("application_name", "kelvaro");
    params.emplace_back("client_encoding", "UTF8");   // the program's texts are UTF-8
    // A server that stops answering in the middle of a batch is given up on within a minute, so
    // the records wait for the next pass instead of holding the forwarding up.
    params.emplace_back("keepalives_idle", "30");
    params.emplace_back("keepalives_interval", "10");
    params.emplace_back("keepalives_count", "3");
    params.emplace_back("tcp_user_timeout", "60000");
    if (isUrl(url) || url.find('=') != std::string::npos)
        params.emplace_back("dbname", url);
    else
        params.emplace_back("service", url);
    auto db = PgConnection::open(params);
    if (!db->ok()) return failed(db->error());

    // Brings the schema up to date in one transaction, under a lock every bench takes.
    auto undo = [&](const std::string& why) {
        db->exec("ROLLBACK");
        return failed(db->scrub(why));
    };
    if (PgResult r = db->exec("BEGIN"); !r.ok()) return failed(db->scrub(r.error()));
    if (PgResult r = db->exec("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey}); !r.ok())
        return undo(r.error());
    int version = 0;
    PgResult found = db->exec("SELECT to_regclass('kelvaro_schema') IS NOT NULL");
    if (!found.ok()) return undo(found.error());
    if (found.value(0, 0) == "t") {
        PgResult r = db->exec("SELECT max(version) FROM kelvaro_schema");
        if (!r.ok()) return undo(r.error());
        version = std::atoi(r.value(0, 0).c_str());
    } else {
        PgResult r = db->exec("CREATE TABLE kelvaro_schema (version integer NOT NULL);"
                              "INSERT INTO kelvaro_schema (version) VALUES (0)");
        if (!r.ok()) return undo(r.error());
    }
    if (version > kServerSchemaVersion) {
        std::string why = "its schema is version ";
        why += std::to_string(version);
        why += "; this program knows ";
        why += std::to_string(kServerSchemaVersion);
        return undo(why);
    }
    // A table the version says is there but is not (dropped by hand): every step runs again.
    std::string missing;
    if (version == kServerSchemaVersion) {
        PgResult r = db->exec(kHasEveryTable);
        if (!r.ok()) return undo(r.error());
        for (int row = 0; row < r.rows(); ++row) missing += (missing.empty() ? "" : ", ") + r.value(row, 0);
    }
    if (version < kServerSchemaVersion || !missing.empty()) {
        // What is already there is passed over without a notice on the program's stderr.
        if (!missing.empty())
            if (PgResult r = db->exec("SET LOCAL client_min_messages = warning"); !r.ok()) return undo(r.error());
        for (int v = missing.empty() ? version : 0; v < kServerSchemaVersion; ++v) {
            PgResult r = db->exec(kMigrations[v]);
            if (!r.ok()) return undo(r.error());
        }
        PgResult r = db->exec("UPDATE kelvaro_schema SET version = $1", {std::to_string(kServerSchemaVersion)});
        if (!r.ok()) return undo(r.error());
    }
    if (PgResult r = db->exec("COMMIT"); !r.ok()) return undo(r.error());
    auto store = std::unique_ptr<ServerStore>(new ServerStore(std::move(db), label));
    store->remade_ = missing;
    return store;
}

bool ServerStore::ok() const { return db_ && db_->ok() && !schemaChanged_; }

bool ServerStore::fail(const std::string& why, std::string* error, const std::string& sqlState)
{
    if (schemaError(sqlState)) schemaChanged_ = true;
    if (db_->ok()) db_->exec("ROLLBACK");
    if (error) {
        *error = std::string("results server ") += label_;
        *error += ": ";
        *error += db_->scrub(why);
    }
    return false;
}

bool ServerStore::addBatch(const PendingRecords& batch, std::string* error)
{
    if (PgResult r = db_->exec("BEGIN"); !r.ok()) return fail(r.error(), error);
    std::string state;   // the failed statement's SQLSTATE
    auto run = [&](const std::string& sql, const std::string& uuid, const char* kind, PgParams params,
                   std::string* why) {
        if (uuid.empty()) {
            *why = std::string("a ") += kind;
            *why += " without a uuid";
            return false;
        }
        // A server refuses text that is not UTF-8 and would refuse the record at every pass,
        // holding back every record after it: a log from another program may hold such bytes.
        for (std::optional<std::string>& p : params)
            if (p) *p = validUtf8(*p);
        PgResult r = db_->exec(sql.c_str(), params);
        if (!r.ok()) {
            *why = r.error();
            state = r.sqlState();
        }
        return r.ok();
    };
    std::string why;
    for (const auto& [id, s] : batch.sessions)
        if (!run(insertSession(), s.uuid, "session",
                 {s.uuid, s.kind, s.sessionId, s.boardId, s.customer, s.part, s.revision, instant(s.startedIso),
                  s.startedIso, s.logPath, s.host, s.programVersion, s.model, s.link},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, r] : batch.readings)
        if (!run(insertReading(), r.uuid, "reading",
                 {r.uuid,
                  r.sessionUuid,
                  r.logPath,
                  std::to_string(r.logLine),
                  r.coupon,
                  r.serial,
                  r.timestamp,
                  instant(r.timeIso),
                  r.timeIso,
                  r.verdict,
                  number(r.average),
                  number(r.minimum),
                  number(r.maximum),
                  number(r.nominal),
                  number(r.lower),
                  number(r.upper),
                  boolean(r.differential),
                  number(r.trace),
                  number(r.space),
                  r.channel,
                  std::to_string(r.averaging),
                  boolean(r.filterOn),
                  std::to_string(r.filterWidthPs),
                  number(r.dielectric),
                  number(r.windowStart),
                  number(r.windowEnd),
                  number(r.couponStart),
                  number(r.couponEnd),
                  number(r.zero),
                  r.calMode,
                  instant(r.lastCalIso),
                  r.lastCalIso,
                  r.model,
                  r.link,
                  r.programVersion,
                  r.host,
                  r.imagePath,
                  r.csvPath},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, c] : batch.calibrations)
        if (!run(insertCalibration(), c.uuid, "calibration",
                 {c.uuid, instant(c.timeIso), c.timeIso, c.kind, c.channel, number(c.amplitudeCoax),
                  number(c.amplitudeTwinax), std::to_string(c.delay), c.outcome, c.model, c.link, c.host},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, v] : batch.voids)
        if (!run(insertVoid(), v.uuid, "void",
                 {v.uuid, v.logPath, std::to_string(v.logLine), instant(v.timeIso), v.timeIso, v.reason}, &why))
            return fail(why, error, state);
    if (PgResult r = db_->exec("COMMIT"); !r.ok()) return fail(r.error(), error, r.sqlState());
    return true;
}

long ServerStore::readingCount(std::string* error)
{
    PgResult r = db_->exec("SELECT count(*) FROM readings");
    if (!r.ok()) {
        if (error) {
            *error = std::string("results server ") += label_;
            *error += ": ";
            *error += db_->scrub(r.error());
        }
        return -1;
    }
    return std::atol(r.value(0, 0).c_str());
}

PushResult forwardPending(ResultsStore& local, ServerStore& server)
{
    PushResult result;
    // The first local ids of the last batch sent: a store that hands the same batch back after
    // marking it would otherwise keep this loop going for ever.
    std::vector<int64_t> lastFirst;
    for (;;) {
        std::string error;
        PendingRecords batch = local.pending(100, &error);
        if (batch.empty()) {
            if (!error.empty()) {
                result.ok = false;
                result.error = error;
            }
            break;
        }
        const std::vector<int64_t> first = {
            batch.sessions.empty() ? -1 : batch.sessions.front().first,
            batch.readings.empty() ? -1 : batch.readings.front().first,
            batch.calibrations.empty() ? -1 : batch.calibrations.front().first,
            batch.voids.empty() ? -1 : batch.voids.front().first,
        };
        if (first == lastFirst) {
            result.ok = false;
            result.error = local.path().string() + ": records marked as sent still wait";
            break;
        }
        lastFirst = first;
        if (!server.addBatch(batch, &error)) {
            result.ok = false;
            result.error = error;
            break;
        }
        if (!local.markForwarded(batch, &error)) {
            result.ok = false;
            result.error = error;
            break;
        }
        result.sent += static_cast<int>(batch.sessions.size() + batch.readings.size() + batch.calibrations.size() +
                                        batch.voids.size());
    }
    std::string error;
    result.waiting = local.pendingCount(&error);
    if (!error.empty() && result.ok) {
        result.ok = false;
        result.error = error;
    }
    return result;
}

}  // namespace kelvaro
