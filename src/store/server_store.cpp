#include "store/server_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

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
    // 1 -> 2: what a reading's log line does not hold may be NULL, and is in a reading imported
    // from its log (the only ones without a program version). A bench's log line is one reading:
    // a second copy (the log imported into a new local store, before ids were made from the log)
    // goes, the copy the bench stored as it logged staying, else the first. A void names its
    // reading and bench: those of the one reading of its log and line, when there is one.
    "ALTER TABLE readings ALTER COLUMN channel DROP NOT NULL, ALTER COLUMN averaging DROP NOT NULL,"
    " ALTER COLUMN filter_on DROP NOT NULL, ALTER COLUMN filter_width_ps DROP NOT NULL,"
    " ALTER COLUMN dielectric DROP NOT NULL, ALTER COLUMN window_start DROP NOT NULL,"
    " ALTER COLUMN window_end DROP NOT NULL, ALTER COLUMN coupon_start DROP NOT NULL,"
    " ALTER COLUMN coupon_end DROP NOT NULL, ALTER COLUMN zero DROP NOT NULL, ALTER COLUMN cal_mode DROP NOT NULL,"
    " ALTER COLUMN last_cal_iso_text DROP NOT NULL, ALTER COLUMN model DROP NOT NULL,"
    " ALTER COLUMN link DROP NOT NULL, ALTER COLUMN program_version DROP NOT NULL;"
    "UPDATE readings SET channel = NULL, averaging = NULL, filter_on = NULL, filter_width_ps = NULL,"
    " dielectric = NULL, window_start = NULL, window_end = NULL, coupon_start = NULL, coupon_end = NULL,"
    " zero = NULL, cal_mode = NULL, last_cal_iso = NULL, last_cal_iso_text = NULL, model = NULL, link = NULL,"
    " program_version = NULL WHERE program_version = '';"
    "DELETE FROM readings r USING readings k"
    " WHERE k.host = r.host AND k.log_path = r.log_path AND k.log_line = r.log_line"
    " AND k.\"timestamp\" = r.\"timestamp\" AND k.id <> r.id"
    " AND ((k.program_version IS NOT NULL) > (r.program_version IS NOT NULL)"
    " OR ((k.program_version IS NOT NULL) = (r.program_version IS NOT NULL) AND k.id < r.id));"
    "CREATE UNIQUE INDEX IF NOT EXISTS readings_log_line ON readings (host, log_path, log_line, \"timestamp\");"
    "ALTER TABLE voids ADD COLUMN IF NOT EXISTS host text, ADD COLUMN IF NOT EXISTS reading_uuid text,"
    " ADD COLUMN IF NOT EXISTS reading_timestamp text;"
    "UPDATE voids v SET host = r.host, reading_uuid = r.uuid, reading_timestamp = r.\"timestamp\""
    " FROM readings r WHERE r.log_path = v.log_path AND r.log_line = v.log_line"
    " AND NOT EXISTS (SELECT 1 FROM readings o"
    " WHERE o.log_path = v.log_path AND o.log_line = v.log_line AND o.id <> r.id);"
    "DELETE FROM voids v USING voids k WHERE k.reading_uuid = v.reading_uuid AND k.id < v.id;"
    "CREATE UNIQUE INDEX IF NOT EXISTS voids_reading ON voids (reading_uuid);",
    // 2 -> 3: what makes a reading traceable: the calibration and verification in force, an
    // external calibration's values, the verifications on a standard, the supervisors' overrides
    // and the audit trail, which is only ever added to.
    "ALTER TABLE readings ADD COLUMN IF NOT EXISTS calibration_id text,"
    " ADD COLUMN IF NOT EXISTS verification_id text;"
    "CREATE INDEX IF NOT EXISTS readings_calibration ON readings (calibration_id) WHERE calibration_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS readings_verification ON readings (verification_id)"
    " WHERE verification_id IS NOT NULL;"
    "ALTER TABLE calibrations ADD COLUMN IF NOT EXISTS ext_delay_diff integer,"
    " ADD COLUMN IF NOT EXISTS ext_delay_se integer, ADD COLUMN IF NOT EXISTS ext_open_diff integer,"
    " ADD COLUMN IF NOT EXISTS ext_open_se integer, ADD COLUMN IF NOT EXISTS ext_coax_diff double precision,"
    " ADD COLUMN IF NOT EXISTS ext_twinax_diff double precision, ADD COLUMN IF NOT EXISTS ext_coax_se double precision,"
    " ADD COLUMN IF NOT EXISTS ext_twinax_se double precision;"
    "CREATE TABLE IF NOT EXISTS verifications ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " time_iso timestamptz, time_iso_text text NOT NULL, operator_badge text NOT NULL, channel text NOT NULL,"
    " standard_name text NOT NULL, certificate text NOT NULL, nominal double precision NOT NULL,"
    " tolerance double precision NOT NULL, repeats integer NOT NULL, mean double precision NOT NULL,"
    " deviation double precision NOT NULL, sd double precision, outcome text NOT NULL,"
    " coupon_tolerance double precision, cg double precision, cgk double precision,"
    " model text NOT NULL, link text NOT NULL, host text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS overrides ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " time_iso timestamptz, time_iso_text text NOT NULL, badge text NOT NULL, operator_badge text NOT NULL,"
    " reason text NOT NULL, readings_allowed integer NOT NULL, readings_used integer NOT NULL, host text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS audits ("
    " id bigserial PRIMARY KEY, uuid text UNIQUE NOT NULL,"
    " time_iso timestamptz, time_iso_text text NOT NULL, operator_badge text NOT NULL, what text NOT NULL,"
    " old_value text NOT NULL, new_value text NOT NULL, session_uuid text NOT NULL, host text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now());"
    "CREATE OR REPLACE FUNCTION kelvaro_audits_only_added() RETURNS trigger LANGUAGE plpgsql AS"
    " $$BEGIN RAISE EXCEPTION 'audit records are only ever added'; END$$;"
    "CREATE OR REPLACE TRIGGER audits_only_added BEFORE UPDATE OR DELETE ON audits"
    " FOR EACH ROW EXECUTE FUNCTION kelvaro_audits_only_added();",
    // 3 -> 4: what the judgement found: the reading's validity, why it is not a plain PASS, the
    // worst place and its margin, the samples outside, the decision rule and U; NULL in the
    // readings of before.
    "ALTER TABLE readings ADD COLUMN IF NOT EXISTS validity text, ADD COLUMN IF NOT EXISTS reason text,"
    " ADD COLUMN IF NOT EXISTS worst_in double precision, ADD COLUMN IF NOT EXISTS worst_percent double precision,"
    " ADD COLUMN IF NOT EXISTS worst_value double precision, ADD COLUMN IF NOT EXISTS margin double precision,"
    " ADD COLUMN IF NOT EXISTS samples_outside integer, ADD COLUMN IF NOT EXISTS decision_rule text,"
    " ADD COLUMN IF NOT EXISTS uncertainty double precision;",
    // 4 -> 5: who measured a reading and the instrument's serial when it tells one; NULL in the
    // readings of before.
    "ALTER TABLE readings ADD COLUMN IF NOT EXISTS operator_badge text,"
    " ADD COLUMN IF NOT EXISTS instrument_serial text;",
};
static_assert(std::size(kMigrations) == kServerSchemaVersion, "one migration step per schema version");

}  // namespace

std::span<const char* const> serverSchemaSteps() { return kMigrations; }

namespace {

// The tables the steps make: a server whose version says it has them, but lacks one, is mended.
constexpr const char* kHasEveryTable =
    "SELECT t FROM unnest(ARRAY['sessions', 'readings', 'calibrations', 'voids', 'verifications', 'overrides',"
    " 'audits']) WITH ORDINALITY AS u (t, n)"
    " WHERE to_regclass(t) IS NULL ORDER BY n";

// An error that says the schema is not as connect left it (a table, column or other object
// gone): connect again, which checks and mends it.
bool schemaError(const std::string& sqlState)
{
    return sqlState == "42P01" || sqlState == "42703" || sqlState == "42704";
}

// "INSERT INTO table (columns) VALUES ($1, ...) ON CONFLICT ...": fixed text made from the
// column names; the values are all parameters. conflict: what a record the server already has
// does ("ON CONFLICT (uuid) DO NOTHING").
std::string insertSql(const char* table, std::initializer_list<const char*> columns, const char* conflict)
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
    sql += ") ";
    sql += conflict;
    return sql;
}

constexpr const char* kOncePerUuid = "ON CONFLICT (uuid) DO NOTHING";

const std::string& insertSession()
{
    static const std::string sql =
        insertSql("sessions", {"uuid", "kind", "session_id", "board_id", "customer", "part", "revision", "started_iso",
                               "started_iso_text", "log_path", "host", "program_version", "model", "link"},
                  kOncePerUuid);
    return sql;
}

// A reading the server has (its uuid, or its bench's log line) is kept as it is: a copy imported
// from the log, which lacks what made the reading, never replaces the one the bench stored. One
// row back when it was stored.
const std::string& insertReading()
{
    static const std::string sql = insertSql(
        "readings",
        {"uuid", "session_uuid", "log_path", "log_line", "coupon", "serial", "\"timestamp\"", "time_iso",
         "time_iso_text", "verdict", "average", "minimum", "maximum", "nominal", "lower", "upper", "differential",
         "trace", "space", "channel", "averaging", "filter_on", "filter_width_ps", "dielectric", "window_start",
         "window_end", "coupon_start", "coupon_end", "zero", "cal_mode", "last_cal_iso", "last_cal_iso_text", "model",
         "link", "program_version", "host", "image_path", "csv_path", "calibration_id", "verification_id",
         "validity", "reason", "worst_in", "worst_percent", "worst_value", "margin", "samples_outside",
         "decision_rule", "uncertainty", "operator_badge", "instrument_serial"},
        "ON CONFLICT DO NOTHING RETURNING 1");
    return sql;
}

// The reading the server has for a bench's log line ($1 uuid, $3 .. $6 the line) gains the session
// $2 when it names none the server has: its bench stored it while its session could not be stored.
constexpr const char* kJoinSession =
    "UPDATE readings SET session_uuid = $2"
    " WHERE (uuid = $1 OR (host = $3 AND log_path = $4 AND log_line = $5 AND \"timestamp\" = $6))"
    " AND session_uuid <> $2 AND NOT EXISTS (SELECT 1 FROM sessions s WHERE s.uuid = readings.session_uuid)";

const std::string& insertCalibration()
{
    static const std::string sql =
        insertSql("calibrations", {"uuid", "time_iso", "time_iso_text", "kind", "channel", "amplitude_coax",
                                   "amplitude_twinax", "delay", "outcome", "model", "link", "host", "ext_delay_diff",
                                   "ext_delay_se", "ext_open_diff", "ext_open_se", "ext_coax_diff", "ext_twinax_diff",
                                   "ext_coax_se", "ext_twinax_se"},
                  kOncePerUuid);
    return sql;
}

const std::string& insertVerification()
{
    static const std::string sql =
        insertSql("verifications", {"uuid", "time_iso", "time_iso_text", "operator_badge", "channel", "standard_name",
                                    "certificate", "nominal", "tolerance", "repeats", "mean", "deviation", "sd",
                                    "outcome", "coupon_tolerance", "cg", "cgk", "model", "link", "host"},
                  kOncePerUuid);
    return sql;
}

// An override sent again as its readings are used: the server keeps the largest count.
const std::string& insertOverride()
{
    static const std::string sql =
        insertSql("overrides", {"uuid", "time_iso", "time_iso_text", "badge", "operator_badge", "reason",
                                "readings_allowed", "readings_used", "host"},
                  "ON CONFLICT (uuid) DO UPDATE SET readings_used = excluded.readings_used"
                  " WHERE excluded.readings_used > overrides.readings_used");
    return sql;
}

const std::string& insertAudit()
{
    static const std::string sql =
        insertSql("audits", {"uuid", "time_iso", "time_iso_text", "operator_badge", "what", "old_value", "new_value",
                             "session_uuid", "host"},
                  kOncePerUuid);
    return sql;
}

// A void names the reading the server has for its bench's log line (the copy kept when a second
// was refused), else the reading it was given; one void a reading.
constexpr const char* kInsertVoid =
    "INSERT INTO voids (uuid, log_path, log_line, time_iso, time_iso_text, reason, host, reading_uuid,"
    " reading_timestamp) VALUES ($1, $2, $3, $4, $5, $6, $7,"
    " COALESCE((SELECT r.uuid FROM readings r WHERE r.host = $7 AND r.log_path = $2 AND r.log_line = $3"
    " AND r.\"timestamp\" = $9), $8), $9) ON CONFLICT DO NOTHING";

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

// An absent value as NULL.
std::optional<std::string> number(const std::optional<double>& v) { return v ? std::optional(number(*v)) : std::nullopt; }
std::optional<std::string> integer(const std::optional<int>& v)
{
    return v ? std::optional(std::to_string(*v)) : std::nullopt;
}
std::optional<std::string> boolean(const std::optional<bool>& v)
{
    return v ? std::optional(boolean(*v)) : std::nullopt;
}
std::optional<std::string> instant(const std::optional<std::string>& iso) { return iso ? instant(*iso) : std::nullopt; }
// An empty text as NULL too: a void's reading that is not known.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text)
{
    return text && !text->empty() ? text : std::nullopt;
}

// libpq's own places decide the timeout when the environment names one; else 5 s.
bool timeoutFromEnvironment()
{
    const char* t = std::getenv("PGCONNECT_TIMEOUT");
    return t && *t;
}

// A results server as libpq takes it: the form it was given in and libpq's keywords.
struct ServerName {
    enum class Form { Url, Conninfo, Service } form = Form::Service;
    std::vector<PgKeyword> keywords;
};

// A bare service name is a word: what holds "@", ":", "/" or spaces is a URL or connection
// string mistyped, and would be shown as it is.
bool isServiceName(const std::string& text)
{
    if (text.empty()) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// Reads the text as libpq does: a URL or conninfo string through libpq's own parser, else a
// service name. Nothing and *error (holding no part of the text) when libpq could not use it.
std::optional<ServerName> readServerName(const std::string& text, std::string* error)
{
    ServerName name;
    if (!pgIsConnectionString(text)) {
        if (!isServiceName(text)) {
            *error = "is not a PostgreSQL URL (postgresql://...), connection string (key=value ...) or service "
                     "name (letters, digits, '.', '_' and '-')";
            return std::nullopt;
        }
        name.keywords.push_back({"service", text, false});
        return name;
    }
    name.form = text.starts_with("postgresql://") || text.starts_with("postgres://") ? ServerName::Form::Url
                                                                                       : ServerName::Form::Conninfo;
    std::string why;
    std::optional<std::vector<PgKeyword>> keywords = pgParseConnection(text, &why);
    if (!keywords) {
        *error = "does not read as a PostgreSQL URL or connection string: " + why;
        return std::nullopt;
    }
    name.keywords = std::move(*keywords);
    return name;
}

bool holdsSecret(const ServerName& name)
{
    return std::any_of(name.keywords.begin(), name.keywords.end(), [](const PgKeyword& k) { return k.secret; });
}

// The text with every byte outside `keep` and the unreserved characters percent-encoded.
std::string percentEncoded(const std::string& text, const char* keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (u && (std::strchr("-._~", c) || std::strchr(keep, c)))) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// A host name or IPv4 address that a URL can hold before its path as it is.
bool plainHost(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The URL libpq reads as these keywords: a plain host, its port and the user before the path,
// the database as the path, every other keyword in the query (host and port first), each
// percent-encoded.
std::string urlOf(const std::vector<PgKeyword>& keywords)
{
    auto find = [&](const char* key) -> const PgKeyword* {
        for (const PgKeyword& k : keywords)
            if (k.name == key) return &k;
        return nullptr;
    };
    const PgKeyword* host = find("host");
    const PgKeyword* port = find("port");
    const PgKeyword* dbname = find("dbname");
    const bool hostInPlace = host && plainHost(host->value);
    const bool portInPlace = hostInPlace && port && allDigits(port->value);
    const PgKeyword* user = !host || hostInPlace ? find("user") : nullptr;
    std::string url = "postgresql://";
    if (user) (url += percentEncoded(user->value, "")) += '@';
    if (hostInPlace) url += host->value;
    if (portInPlace) (url += ':') += port->value;
    url += '/';
    if (dbname) url += percentEncoded(dbname->value, "");
    std::vector<const PgKeyword*> query;
    if (host && !hostInPlace) query.push_back(host);
    if (port && !portInPlace) query.push_back(port);
    for (const PgKeyword& k : keywords)
        if (&k != host && &k != port && &k != dbname && &k != user) query.push_back(&k);
    char separator = '?';
    for (const PgKeyword* k : query) {
        ((url += separator) += k->name) += '=';
        url += percentEncoded(k->value, "/:,");
        separator = '&';
    }
    return url;
}

// The conninfo string libpq reads as these keywords: a value quoted when it must be, a control
// character shown as "?" so the text stays one line.
std::string conninfoOf(const std::vector<PgKeyword>& keywords)
{
    std::string out;
    for (const PgKeyword& k : keywords) {
        if (!out.empty()) out += ' ';
        (out += k.name) += '=';
        const bool quoted =
            k.value.empty() || k.value.find_first_of(" \t\n\r\f\v'\\") != std::string::npos;
        if (quoted) out += '\'';
        for (const char c : k.value) {
            if (c == '\'' || c == '\\') out += '\\';
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        }
        if (quoted) out += '\'';
    }
    return out;
}

// How messages show the server: in the form it was given in, rebuilt from libpq's keywords with
// the secret ones left out, never the text as given.
std::string shownServer(const ServerName& name)
{
    std::vector<PgKeyword> shown;
    for (const PgKeyword& k : name.keywords)
        if (!k.secret) shown.push_back(k);
    switch (name.form) {
    case ServerName::Form::Url: return urlOf(shown);
    case ServerName::Form::Conninfo: return conninfoOf(shown);
    case ServerName::Form::Service: return shown.empty() ? std::string() : shown.front().value;
    }
    return {};
}

}  // namespace

std::string redactedUrl(const std::string& url)
{
    std::string error;
    const std::optional<ServerName> name = readServerName(url, &error);
    return name ? shownServer(*name) : std::string("(unreadable)");
}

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

std::optional<std::string> refusedServer(const std::string& url, const std::string& where)
{
    std::string error;
    const std::optional<ServerName> name = readServerName(url, &error);
    if (!name) return where + " " + error;
    if (holdsSecret(*name))
        return where + " holds a password, which others could read there: put it in ~/.pgpass or a service file";
    return std::nullopt;
}

ServerStore::ServerStore(std::unique_ptr<PgConnection> db, std::string label)
    : db_(std::move(db)), label_(std::move(label))
{
}

ServerStore::~ServerStore() = default;

std::unique_ptr<ServerStore> ServerStore::connect(const std::string& url, std::string* error)
{
    if (url.empty()) {
        if (error) *error = "results server: no URL or service name given";
        return nullptr;
    }
    // What connects is what libpq's parser read, so what is shown and checked is what is used;
    // a password given in the text is never used.
    std::string why;
    const std::optional<ServerName> name = readServerName(url, &why);
    if (!name || holdsSecret(*name)) {
        if (error) *error = *refusedServer(url, "results server");
        return nullptr;
    }
    const std::string label = shownServer(*name);
    auto failed = [&](const std::string& why) {
        if (error) {
            *error = std::string("results server ") += label;
            *error += ": ";
            *error += why;
        }
        return nullptr;
    };

    // Values before the server's own keywords are defaults they may override.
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
    for (const PgKeyword& k : name->keywords) params.emplace_back(k.name, k.value);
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
    // Runs one statement of a record; *stored: whether it gave a row back.
    auto run = [&](const char* sql, const std::string& uuid, const char* kind, PgParams params, std::string* why,
                   bool* stored = nullptr) {
        if (uuid.empty()) {
            *why = std::string("a ") += kind;
            *why += " without a uuid";
            return false;
        }
        // A server refuses text that is not UTF-8 and would refuse the record at every pass,
        // holding back every record after it: a log from another program may hold such bytes.
        for (std::optional<std::string>& p : params)
            if (p) *p = validUtf8(*p);
        PgResult r = db_->exec(sql, params);
        if (!r.ok()) {
            *why = r.error();
            state = r.sqlState();
        }
        if (stored) *stored = r.rows() > 0;
        return r.ok();
    };
    std::string why;
    for (const auto& [id, s] : batch.sessions)
        if (!run(insertSession().c_str(), s.uuid, "session",
                 {s.uuid, s.kind, s.sessionId, s.boardId, s.customer, s.part, s.revision, instant(s.startedIso),
                  s.startedIso, s.logPath, s.host, s.programVersion, s.model, s.link},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, r] : batch.readings) {
        bool stored = false;
        if (!run(insertReading().c_str(), r.uuid, "reading",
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
                  integer(r.averaging),
                  boolean(r.filterOn),
                  integer(r.filterWidthPs),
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
                  r.csvPath,
                  r.calibrationId,
                  r.verificationId,
                  r.validity,
                  r.reason,
                  number(r.worstIn),
                  number(r.worstPercent),
                  number(r.worstValue),
                  number(r.margin),
                  integer(r.samplesOutside),
                  r.decisionRule,
                  number(r.uncertainty),
                  r.operatorBadge,
                  r.instrumentSerial},
                 &why, &stored))
            return fail(why, error, state);
        if (!stored && !r.sessionUuid.empty() &&
            !run(kJoinSession, r.uuid, "reading",
                 {r.uuid, r.sessionUuid, r.host, r.logPath, std::to_string(r.logLine), r.timestamp}, &why))
            return fail(why, error, state);
    }
    for (const auto& [id, c] : batch.calibrations)
        if (!run(insertCalibration().c_str(), c.uuid, "calibration",
                 {c.uuid, instant(c.timeIso), c.timeIso, c.kind, c.channel, number(c.amplitudeCoax),
                  number(c.amplitudeTwinax), std::to_string(c.delay), c.outcome, c.model, c.link, c.host,
                  integer(c.extDelayDiff), integer(c.extDelaySe), integer(c.extOpenDiff), integer(c.extOpenSe),
                  number(c.extCoaxDiff), number(c.extTwinaxDiff), number(c.extCoaxSe), number(c.extTwinaxSe)},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, v] : batch.verifications)
        if (!run(insertVerification().c_str(), v.uuid, "verification",
                 {v.uuid, instant(v.timeIso), v.timeIso, v.operatorBadge, v.channel, v.standardName, v.certificate,
                  number(v.nominal), number(v.tolerance), std::to_string(v.repeats), number(v.mean),
                  number(v.deviation), number(v.sd), v.outcome, number(v.couponTolerance), number(v.cg), number(v.cgk),
                  v.model, v.link, v.host},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, o] : batch.overrides)
        if (!run(insertOverride().c_str(), o.uuid, "override",
                 {o.uuid, instant(o.timeIso), o.timeIso, o.badge, o.operatorBadge, o.reason,
                  std::to_string(o.readingsAllowed), std::to_string(o.readingsUsed), o.host},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, a] : batch.audits)
        if (!run(insertAudit().c_str(), a.uuid, "audit record",
                 {a.uuid, instant(a.timeIso), a.timeIso, a.operatorBadge, a.what, a.oldValue, a.newValue,
                  a.sessionUuid, a.host},
                 &why))
            return fail(why, error, state);
    for (const auto& [id, v] : batch.voids)
        if (!run(kInsertVoid, v.uuid, "void",
                 {v.uuid, v.logPath, std::to_string(v.logLine), instant(v.timeIso), v.timeIso, v.reason,
                  nonEmpty(v.host), nonEmpty(v.readingUuid), nonEmpty(v.readingTimestamp)},
                 &why))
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
            batch.verifications.empty() ? -1 : batch.verifications.front().first,
            batch.overrides.empty() ? -1 : batch.overrides.front().first,
            // An override used again since it was sent waits again: not the same batch.
            batch.overrides.empty() ? -1 : batch.overrides.front().second.readingsUsed,
            batch.audits.empty() ? -1 : batch.audits.front().first,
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
        result.sent += static_cast<int>(batch.size());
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
