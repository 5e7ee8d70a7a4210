/*
 * Keeps sessions, readings, calibrations, voids, verifications, overrides and audit records in one
 * SQLite file, with a flag on each row telling whether it still waits to be sent to the server.
 * open() vets the file before it writes to it, brings its schema up to date and starts the
 * checkpointer; openToRead() takes only a store already current. The field lists of the records
 * drive the SQL text, the binding and the reading alike, so all three share one column order.
 * Calls on an open store take mutex_, use statements cached by their text and report through
 * fail(). Records go from the add methods to pending() and then to markForwarded().
 */
#include "store/results_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "base/civil_days.h"
#include "store/record_fields.h"
#include "store/record_ids.h"
#include "store/sqlite_db.h"
#include "store/store_file.h"
#include "store/wal_checkpointer.h"

namespace kelvaro {

namespace {

// The schema, one step a version: step i takes a store from version i to i + 1. A step is only
// ever added, never changed, once a program that writes it is out.
constexpr std::array<const char*, kStoreSchemaVersion> kMigrations = {
    // 0 -> 1: the four tables, and what the listings and the forwarder look up.
    R"sql(
CREATE TABLE sessions (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    kind TEXT NOT NULL, session_id TEXT NOT NULL, board_id TEXT NOT NULL, customer TEXT NOT NULL,
    part TEXT NOT NULL, revision TEXT NOT NULL, started_iso TEXT NOT NULL, log_path TEXT NOT NULL,
    host TEXT NOT NULL, program_version TEXT NOT NULL, model TEXT NOT NULL, link TEXT NOT NULL
);
CREATE INDEX sessions_log_path ON sessions (log_path);
CREATE INDEX sessions_session_id ON sessions (session_id);
CREATE INDEX sessions_pending ON sessions (id) WHERE forwarded = 0;

CREATE TABLE readings (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    session_uuid TEXT NOT NULL, log_path TEXT NOT NULL, log_line INTEGER NOT NULL,
    coupon TEXT NOT NULL, serial TEXT NOT NULL, timestamp TEXT NOT NULL, time_iso TEXT NOT NULL,
    time_utc INTEGER,
    verdict TEXT NOT NULL, average REAL NOT NULL, minimum REAL NOT NULL, maximum REAL NOT NULL,
    nominal REAL NOT NULL, lower REAL NOT NULL, upper REAL NOT NULL, differential INTEGER NOT NULL,
    trace REAL NOT NULL, space REAL NOT NULL, channel TEXT NOT NULL, averaging INTEGER NOT NULL,
    filter_on INTEGER NOT NULL, filter_width_ps INTEGER NOT NULL, dielectric REAL NOT NULL,
    window_start REAL NOT NULL, window_end REAL NOT NULL, coupon_start REAL NOT NULL,
    coupon_end REAL NOT NULL, zero REAL NOT NULL, cal_mode TEXT NOT NULL, last_cal_iso TEXT NOT NULL,
    model TEXT NOT NULL, link TEXT NOT NULL, program_version TEXT NOT NULL, host TEXT NOT NULL,
    image_path TEXT NOT NULL, csv_path TEXT NOT NULL,
    UNIQUE (log_path, log_line)
);
CREATE INDEX readings_coupon_time ON readings (coupon, time_utc);
CREATE INDEX readings_session ON readings (session_uuid);
CREATE INDEX readings_pending ON readings (id) WHERE forwarded = 0;

CREATE TABLE calibrations (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    time_iso TEXT NOT NULL, kind TEXT NOT NULL, channel TEXT NOT NULL, amplitude_coax REAL NOT NULL,
    amplitude_twinax REAL NOT NULL, delay INTEGER NOT NULL, outcome TEXT NOT NULL, model TEXT NOT NULL,
    link TEXT NOT NULL, host TEXT NOT NULL
);
CREATE INDEX calibrations_pending ON calibrations (id) WHERE forwarded = 0;

CREATE TABLE voids (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    log_path TEXT NOT NULL, log_line INTEGER NOT NULL, time_iso TEXT NOT NULL, reason TEXT NOT NULL,
    UNIQUE (log_path, log_line)
);
CREATE INDEX voids_pending ON voids (id) WHERE forwarded = 0;
)sql",
    // 1 -> 2: statistics read a class's readings in time order from one index holding every
    // value they need, instead of each reading's whole row; it also serves what the coupon and
    // time index served.
    R"sql(
CREATE INDEX readings_statistics
    ON readings (coupon, time_utc, id, nominal, differential, lower, upper, average, verdict);
DROP INDEX readings_coupon_time;
)sql",
    // 2 -> 3: what a reading's log line does not hold may be NULL, and is in a reading imported
    // from its log (the only ones without a program version); a void names its reading and bench.
    R"sql(
ALTER TABLE readings RENAME TO readings_2;
CREATE TABLE readings (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    session_uuid TEXT NOT NULL, log_path TEXT NOT NULL, log_line INTEGER NOT NULL,
    coupon TEXT NOT NULL, serial TEXT NOT NULL, timestamp TEXT NOT NULL, time_iso TEXT NOT NULL,
    time_utc INTEGER,
    verdict TEXT NOT NULL, average REAL NOT NULL, minimum REAL NOT NULL, maximum REAL NOT NULL,
    nominal REAL NOT NULL, lower REAL NOT NULL, upper REAL NOT NULL, differential INTEGER NOT NULL,
    trace REAL NOT NULL, space REAL NOT NULL, channel TEXT, averaging INTEGER,
    filter_on INTEGER, filter_width_ps INTEGER, dielectric REAL,
    window_start REAL, window_end REAL, coupon_start REAL,
    coupon_end REAL, zero REAL, cal_mode TEXT, last_cal_iso TEXT,
    model TEXT, link TEXT, program_version TEXT, host TEXT NOT NULL,
    image_path TEXT NOT NULL, csv_path TEXT NOT NULL,
    UNIQUE (log_path, log_line)
);
INSERT INTO readings SELECT * FROM readings_2;
DROP TABLE readings_2;
CREATE INDEX readings_statistics
    ON readings (coupon, time_utc, id, nominal, differential, lower, upper, average, verdict);
CREATE INDEX readings_session ON readings (session_uuid);
CREATE INDEX readings_pending ON readings (id) WHERE forwarded = 0;
UPDATE readings SET channel = NULL, averaging = NULL, filter_on = NULL, filter_width_ps = NULL, dielectric = NULL,
    window_start = NULL, window_end = NULL, coupon_start = NULL, coupon_end = NULL, zero = NULL, cal_mode = NULL,
    last_cal_iso = NULL, model = NULL, link = NULL, program_version = NULL
    WHERE program_version = '';

ALTER TABLE voids ADD COLUMN host TEXT;
ALTER TABLE voids ADD COLUMN reading_uuid TEXT;
ALTER TABLE voids ADD COLUMN reading_timestamp TEXT;
UPDATE voids SET (host, reading_uuid, reading_timestamp) =
    (SELECT r.host, r.uuid, r.timestamp FROM readings r WHERE r.log_path = voids.log_path AND r.log_line = voids.log_line);
)sql",
    // 3 -> 4: what makes a reading traceable. A reading names the calibration and the
    // verification in force; an external calibration keeps all it measured; the verifications
    // on a standard, the supervisors' overrides and the audit trail, which is only ever added to.
    R"sql(
ALTER TABLE readings ADD COLUMN calibration_id TEXT;
ALTER TABLE readings ADD COLUMN verification_id TEXT;
CREATE INDEX readings_calibration ON readings (calibration_id) WHERE calibration_id IS NOT NULL;
CREATE INDEX readings_verification ON readings (verification_id) WHERE verification_id IS NOT NULL;

ALTER TABLE calibrations ADD COLUMN ext_delay_diff INTEGER;
ALTER TABLE calibrations ADD COLUMN ext_delay_se INTEGER;
ALTER TABLE calibrations ADD COLUMN ext_open_diff INTEGER;
ALTER TABLE calibrations ADD COLUMN ext_open_se INTEGER;
ALTER TABLE calibrations ADD COLUMN ext_coax_diff REAL;
ALTER TABLE calibrations ADD COLUMN ext_twinax_diff REAL;
ALTER TABLE calibrations ADD COLUMN ext_coax_se REAL;
ALTER TABLE calibrations ADD COLUMN ext_twinax_se REAL;
CREATE INDEX calibrations_done ON calibrations (kind, id) WHERE outcome = 'DONE';

CREATE TABLE verifications (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    time_iso TEXT NOT NULL, operator_badge TEXT NOT NULL, channel TEXT NOT NULL, standard_name TEXT NOT NULL,
    certificate TEXT NOT NULL, nominal REAL NOT NULL, tolerance REAL NOT NULL, repeats INTEGER NOT NULL,
    mean REAL NOT NULL, deviation REAL NOT NULL, sd REAL, outcome TEXT NOT NULL, coupon_tolerance REAL,
    cg REAL, cgk REAL, model TEXT NOT NULL, link TEXT NOT NULL, host TEXT NOT NULL
);
CREATE INDEX verifications_pending ON verifications (id) WHERE forwarded = 0;

CREATE TABLE overrides (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    time_iso TEXT NOT NULL, badge TEXT NOT NULL, operator_badge TEXT NOT NULL, reason TEXT NOT NULL,
    readings_allowed INTEGER NOT NULL, readings_used INTEGER NOT NULL, host TEXT NOT NULL
);
CREATE INDEX overrides_pending ON overrides (id) WHERE forwarded = 0;

CREATE TABLE audits (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    forwarded INTEGER NOT NULL DEFAULT 0,
    time_iso TEXT NOT NULL, operator_badge TEXT NOT NULL, what TEXT NOT NULL, old_value TEXT NOT NULL,
    new_value TEXT NOT NULL, session_uuid TEXT NOT NULL, host TEXT NOT NULL
);
CREATE INDEX audits_pending ON audits (id) WHERE forwarded = 0;
CREATE TRIGGER audits_only_added_update BEFORE UPDATE OF id, uuid, time_iso, operator_badge, what, old_value,
    new_value, session_uuid, host ON audits
BEGIN SELECT RAISE(ABORT, 'audit records are only ever added'); END;
CREATE TRIGGER audits_only_added_delete BEFORE DELETE ON audits
BEGIN SELECT RAISE(ABORT, 'audit records are only ever added'); END;
)sql",
    // 4 -> 5: what the judgement found: the reading's validity, why it is not a plain PASS, the
    // worst place and its margin, the samples outside, the decision rule and U; NULL in the
    // readings of before. The statistics' index holds the validity, which leaves a reading out.
    R"sql(
ALTER TABLE readings ADD COLUMN validity TEXT;
ALTER TABLE readings ADD COLUMN reason TEXT;
ALTER TABLE readings ADD COLUMN worst_in REAL;
ALTER TABLE readings ADD COLUMN worst_percent REAL;
ALTER TABLE readings ADD COLUMN worst_value REAL;
ALTER TABLE readings ADD COLUMN margin REAL;
ALTER TABLE readings ADD COLUMN samples_outside INTEGER;
ALTER TABLE readings ADD COLUMN decision_rule TEXT;
ALTER TABLE readings ADD COLUMN uncertainty REAL;
DROP INDEX readings_statistics;
CREATE INDEX readings_statistics
    ON readings (coupon, time_utc, id, nominal, differential, lower, upper, average, verdict, validity);
)sql",
    // 5 -> 6: who measured a reading (the operator's badge) and the instrument's serial when it
    // tells one; NULL in the readings of before.
    R"sql(
ALTER TABLE readings ADD COLUMN operator_badge TEXT;
ALTER TABLE readings ADD COLUMN instrument_serial TEXT;
)sql",
};

// The tables of each schema from 1 on, and those schema 4 added.
constexpr const char* kTables[] = {"sessions", "readings", "calibrations", "voids"};
// Looked at by checkExisting only from version 4 on: an older store does not have these tables
// yet, and a SELECT on a missing table would refuse a store that open() can still bring up to
// date.
constexpr const char* kTablesOf4[] = {"verifications", "overrides", "audits"};

}  // namespace

// A view of the constant array, so it stays valid for the life of the program. Element i is the
// SQL that takes a store from version i to i + 1, the same index the loop in open() uses.
std::span<const char* const> storeSchemaSteps() { return kMigrations; }

namespace {

// "uuid, a, b, c" and "?, ?, ?, ?" for a record's columns, with a prefix on each name.
template <class R>
std::string columnList(const std::vector<RecordField<R>>& fields, const char* prefix)
{
    // The prefix goes on each name, the uuid included: fields a and b with the prefix "r." give
    // "r.uuid, r.a, r.b". The uuid comes first and the fields follow in the order of the list,
    // which is the order bindRecord and readRecord count in.
    std::string s = prefix;
    s += "uuid";
    for (const auto& f : fields) {
        s += ", ";
        s += prefix;
        s += f.name;
    }
    return s;
}

// Builds the insert that bindRecord fills. Only a clash on the uuid is passed over in silence; a
// clash on another unique key, such as the log path and line of a reading, still fails the step,
// which is why addReading and addVoid look the line up first. addRandomId cuts the text at " ON
// CONFLICT" to put its own clause there, so that wording must stay findable.
template <class R>
std::string insertSql(const char* table, const std::vector<RecordField<R>>& fields, const char* extraColumn)
{
    std::string sql = std::string("INSERT INTO ") += table;
    sql += " (" + columnList(fields, "");
    // One parameter for each field and one for the uuid. With two fields and an extra column this
    // is 2 + 1 + 1 = 4: the first question mark is written with the bracket and the loop adds the
    // other three.
    size_t values = fields.size() + 1;
    // The extra column holds a value that is no field of the record. It stands last, so its
    // parameter is the number bindRecord returns.
    if (extraColumn != nullptr) {
        sql += ", ";
        sql += extraColumn;
        ++values;
    }
    sql += ") VALUES (?";
    for (size_t i = 1; i < values; ++i) sql += ", ?";
    sql += ") ON CONFLICT (uuid) DO NOTHING";
    return sql;
}

// Tells at compile time whether a field may be absent, so that bindRecord and readRecord handle
// NULL for those fields alone and take the others as plain values.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// One overload for each type a record field may have. A new field type needs one here and a branch
// in columnValue, or the visit in bindRecord does not compile or converts the value silently.
void bindValue(SqliteStatement& st, int i, const std::string& v) { st.bind(i, v); }
void bindValue(SqliteStatement& st, int i, int v) { st.bind(i, v); }
void bindValue(SqliteStatement& st, int i, double v) { st.bind(i, v); }
// SQLite has no boolean type: true is kept as the integer 1 and false as 0, and columnValue takes
// any integer but 0 as true.
void bindValue(SqliteStatement& st, int i, bool v) { st.bind(i, int64_t{v ? 1 : 0}); }

// The inverse of bindValue, with the type chosen by the field and not by what the column holds.
// The last branch narrows SQLite's 64-bit integer to int, so it suits fields that were bound from
// an int.
template <class T>
T columnValue(const SqliteStatement& st, int c)
{
    if constexpr (std::is_same_v<T, std::string>) return st.text(c);
    else if constexpr (std::is_same_v<T, double>) return st.real(c);
    else if constexpr (std::is_same_v<T, bool>) return st.integer(c) != 0;
    else return static_cast<int>(st.integer(c));
}

// Binds the uuid and every field from parameter first on (an absent one as NULL); the next free
// parameter.
template <class R>
int bindRecord(SqliteStatement& st, int first, const std::vector<RecordField<R>>& fields, const R& rec, const std::string& uuid)
{
    // SQLite counts parameters from 1 and columns from 0, so callers pass 1 here and 0 to
    // readRecord when the record stands first in the statement.
    int i = first;
    st.bind(i++, uuid);
    for (const auto& f : fields) {
        // Each field holds a pointer to a member of one of several types. The visit picks the
        // type, and with it the right bindValue overload, when the program is compiled, so one
        // loop serves every record type.
        std::visit([&](auto member) {
            const auto& value = rec.*member;
            if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                if (value) bindValue(st, i, *value);
                else st.bindNull(i);
            } else {
                bindValue(st, i, value);
            }
        }, f.member);
        // Counted up for an absent field too: NULL takes its parameter like any value, and
        // skipping it would shift all the fields after it by one.
        ++i;
    }
    // Equal to first + 1 + the number of fields. addReading starts at 1, so with 10 fields this
    // would be 12, the place of the time_utc column added last.
    return i;
}

// Reads the uuid and every field from column first on (NULL as absent where a field may be);
// the next column.
template <class R>
int readRecord(const SqliteStatement& st, int first, const std::vector<RecordField<R>>& fields, R& rec)
{
    // The columns from first on must be those of columnList for the same fields, since they are
    // found by position and not by name. The returned column lets a query place several records in
    // one row and read them one after the other.
    int c = first;
    rec.uuid = st.text(c++);
    for (const auto& f : fields) {
        std::visit([&](auto member) {
            using T = std::remove_cvref_t<decltype(rec.*member)>;
            if constexpr (IsOptional<T>::value) {
                // Assigned explicitly, so a record used before does not keep its old value where
                // the row has NULL.
                if (st.isNull(c)) rec.*member = std::nullopt;
                else rec.*member = columnValue<typename T::value_type>(st, c);
            } else {
                rec.*member = columnValue<T>(st, c);
            }
        }, f.member);
        ++c;
    }
    return c;
}

// Why an existing file cannot be opened as a store, read without writing to it; empty when it can.
std::string checkExisting(sqlite3* db, int* version)
{
    std::string reason;
    // Runs a query to its end and hands each row to onRow. Stepping through every row matters even
    // when onRow does nothing, since damage shows itself only on the pages that are really read.
    // On failure it sets reason, which the callers below return.
    auto read = [&](const char* sql, auto onRow) {
        SqliteStatement st(db, sql);
        int rc = st.step();
        while (rc == SQLITE_ROW) {
            onRow(st);
            rc = st.step();
        }
        if (rc == SQLITE_DONE) return true;
        // The low byte is the primary code, the rest says more about it: SQLITE_CORRUPT_VTAB is
        // 267, and 267 & 0xff is 11, SQLITE_CORRUPT. Without the mask the extended codes switched
        // on in open() and openToRead() would miss these cases.
        if ((rc & 0xff) == SQLITE_NOTADB) reason = "not a SQLite database";
        else if ((rc & 0xff) == SQLITE_CORRUPT) reason = std::string("damaged: ") + sqlite3_errstr(rc);
        else reason = "cannot be read: " + st.error();
        return false;
    };
    // A file that SQLite made but no program gave a version has 0 here, so version 0 means no
    // tables of ours yet. The value goes out through the pointer even when a later check refuses
    // the file.
    if (!read("PRAGMA user_version", [&](SqliteStatement& st) { *version = static_cast<int>(st.integer(0)); })) return reason;
    // Decided before any table is looked at: a newer schema may have other tables, and the message
    // should name the version and not a missing table.
    if (*version > kStoreSchemaVersion)
        return "written by a newer Kelvaro (store schema " + std::to_string(*version) + "; this program knows " +
               std::to_string(kStoreSchemaVersion) + ")";
    // Makes SQLite read and parse the whole schema, so damage there is reported before the tables
    // themselves are queried.
    if (!read("SELECT type, name, sql FROM sqlite_master", [](SqliteStatement&) {})) return reason;
    if (*version >= 1) {
        // The first and the last page of each table: a damaged file shows itself here, before anything is written.
        // (Two statements: min and max together would scan the table.)
        std::vector<const char*> tables(std::begin(kTables), std::end(kTables));
        if (*version >= 4) tables.insert(tables.end(), std::begin(kTablesOf4), std::end(kTablesOf4));
        for (const char* table : tables) {
            // The id is the table's own key, so the smallest is found by going down the left edge
            // of its tree and the largest by the right edge. Each takes a few pages however many
            // rows there are, and an empty table gives one row with NULL, which is no failure.
            for (const char* ends : {"SELECT min(id) FROM ", "SELECT max(id) FROM "}) {
                const std::string sql = std::string(ends) += table;
                if (!read(sql.c_str(), [](SqliteStatement&) {})) return reason;
            }
        }
    }
    return {};
}

// The stores this process has open, by file identity. POSIX record locks belong to the process
// and go with the close of any descriptor it has for the file: reading the header of a store
// already open here through a descriptor of our own would drop the locks SQLite holds on it, and
// another program closing the store would then take its write-ahead log away from under us.
std::mutex openStoresMutex;
using FileId = std::pair<unsigned long, unsigned long>;
// A multiset, because one process may have the same store open more than once: each open adds an
// entry and each close takes one away, and the file counts as open here until the last is gone.
// Guarded by openStoresMutex.
std::multiset<FileId> openStores;

// Device and inode rather than the path, so that a relative path, an absolute one and a symbolic
// link to the same file give the same identity. Empty when the file cannot be looked at, for
// example because it does not exist yet.
std::optional<FileId> fileIdentity(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

// Asked by open() and openToRead() before they read a header. It uses stat, which opens no
// descriptor on the file and so leaves SQLite's locks alone. A file without an identity counts as
// not open.
bool openInThisProcess(const std::string& path)
{
    const auto id = fileIdentity(path);
    const std::lock_guard lock(openStoresMutex);
    return id && openStores.count(*id) > 0;
}

// The stream closes its descriptor on return, so this must be called only for a file not open in
// this process. The reason is set only when the answer is false.
bool hasSqliteHeader(const std::filesystem::path& path, std::string* reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *reason = "cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    char header[16] = {};
    in.read(header, sizeof header);
    // The 15 characters and the zero byte that ends the literal make the 16 bytes compared. A file
    // shorter than that gives a smaller gcount and is refused without comparing what was never
    // read.
    if (in.gcount() != static_cast<std::streamsize>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0) {
        *reason = "not a SQLite database";
        return false;
    }
    return true;
}

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Why this user cannot write the store at db (or make the files SQLite keeps beside it), said
// before SQLite opens it: SQLite would open an unwritable store for reading only, and the
// shared-memory file it then makes takes the store's permissions and stays read-only when the
// store is made writable again, refusing it at every start. Such a file left read-only is made
// writable as the store is, when this user owns it. Looks at permissions only (no descriptor on
// a file SQLite may hold locks on). Empty when all can be written.
std::string unwritable(const std::string& db, bool exists)
{
    auto because = [](int code) { return std::string(" (") + std::strerror(code) + ")"; };
    const std::filesystem::path folder = std::filesystem::path(db).parent_path();
    // A bare file name such as results.db has an empty parent path, which no system call accepts
    // as a folder; it stands for the current one.
    const std::string folderName = folder.empty() ? std::string(".") : folder.string();
    struct stat dbStat {};
    if (exists) {
        // AT_EACCESS asks for the effective user, the one the later open is checked against;
        // without it the real user is asked, which differs in a program that runs with another
        // user's rights.
        if (faccessat(AT_FDCWD, db.c_str(), W_OK, AT_EACCESS) != 0)
            return "cannot be written" + because(errno) + ": make it writable for this user (chmod u+w " +
                   fileNameOf(db) + ")";
        if (stat(db.c_str(), &dbStat) != 0) return "cannot be looked at" + because(errno);
    }
    // A new store needs the folder to be writable for its own file. For an existing one it matters
    // only if SQLite still has to create a file beside it, which the loop finds out.
    bool sidecarMissing = !exists;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string file = db + suffix;
        if (faccessat(AT_FDCWD, file.c_str(), F_OK, AT_EACCESS) != 0) {
            sidecarMissing = true;
            continue;
        }
        if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) continue;
        // Kept at once, because chmod and the second faccessat below may overwrite errno and the
        // message must tell why the file could not be written in the first place.
        const int why = errno;
        // Only a refusal by permissions is mended, and only with an existing store whose mode can
        // be copied. The mask 07777 leaves the permission bits and drops the file type; a store of
        // mode 0100644 gives 0644. chmod succeeds for the owner or a privileged user, and the
        // access is asked again since the new mode may still not cover this user.
        if (why == EACCES && exists && chmod(file.c_str(), dbStat.st_mode & 07777) == 0 &&
            faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0)
            continue;
        return fileNameOf(file) + " beside it cannot be written" + because(why) + ", though the store can: make it " +
               "writable (chmod u+w " + fileNameOf(file) + ") or remove it while no program has the store open";
    }
    // Making a file in a folder takes both the right to write the folder and the right to pass
    // through it, hence the two flags. With both files already there the folder may be read-only.
    if (sidecarMissing && faccessat(AT_FDCWD, folderName.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "its folder " + folderName + " cannot be written" + because(errno) +
               ", and the store keeps its write-ahead log there";
    return {};
}

}  // namespace

// Seconds since 1970 of a time such as 2024-03-01T10:20:30+02:00. The offset or a Z is required,
// since without it the moment is not known. False for anything else, and then *seconds is left as
// it was.
bool isoToUnix(const std::string& iso, int64_t* seconds)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    // The %n gives the characters used up, 19 for the full form. A month or day of one digit makes
    // it smaller: 2024-3-1T10:20:30 converts six numbers but ends at 17, and is refused.
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || n != 19) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it serves as an index into kDays. Negative values are tested
    // because %2d also takes a sign: "-1" fills the two places of an hour. A second of 60 is let
    // through for leap seconds and counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table allows February 29 days, so the 29th is checked here against the year: 2024 and
    // 2000 have one, 2023 and 1900 do not.
    if (mo == 2 && d == 29 && !leap) return false;
    // Within the string, since the 19 characters before it were just matched; with no zone at all
    // this is empty and the size test below refuses it.
    const std::string zone = iso.substr(19);
    int offset = 0;
    if (zone != "Z") {
        int oh = 0, om = 0, m = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
            std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &oh, &om, &m) != 2 || m != 5 || oh > 23 || om > 59 || oh < 0 || om < 0)
            return false;
        // Minutes east of UTC: +05:30 gives 5 * 60 + 30 = 330 and -05:30 gives -330. It is
        // subtracted when the seconds are put together, as a clock east of UTC is ahead of it, so
        // +05:30 takes 19800 seconds off.
        offset = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    }
    *seconds = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s -
               int64_t{offset} * 60;
    return true;
}

// Opens a store for writing, making it when there is none, or returns null with the reason in
// *error. The steps go from harmless to lasting: look at the file, check permissions, let SQLite
// open it, check its contents, and only then switch the journal mode and change the schema. A file
// refused before that point is not turned into a store.
std::unique_ptr<ResultsStore> ResultsStore::open(const std::filesystem::path& path, std::string* error)
{
    const std::string name = path.string();
    // Once the store object exists, returning null through here also destroys it, and its
    // destructor closes the handle. Before that the handle must be closed by hand.
    auto refuse = [&](const std::string& why) -> std::unique_ptr<ResultsStore> {
        if (error) *error = name + ": " + why;
        return nullptr;
    };
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists) {
        if (!std::filesystem::is_regular_file(path, ec)) return refuse("not a regular file");
        std::string reason;
        // An empty file is let through, as SQLite takes it for an empty database and the migration
        // then fills it from version 0. The test for a store already open here must come before
        // hasSqliteHeader, which opens and closes a descriptor.
        if (std::filesystem::file_size(path, ec) > 0 && !openInThisProcess(name) && !hasSqliteHeader(path, &reason))
            return refuse(reason);
    }
    if (const std::string why = unwritable(name, exists); !why.empty()) return refuse(why);
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE only when the file was missing: if an existing one vanishes in between,
    // the open fails instead of quietly starting an empty store in its place.
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when the open fails, and the message belongs to it,
        // so the text is copied before the close. The close of a null handle does nothing.
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return refuse(std::string("cannot be opened: ") + why);
    }
    // From here the store owns the handle, so every later return by refuse closes it.
    std::unique_ptr<ResultsStore> store(new ResultsStore(db, path));
    // Step results now carry the extended code in their upper bits, which is why comparisons with
    // a primary code elsewhere mask with 0xff.
    sqlite3_extended_result_codes(db, 1);
    // A statement that meets another program's lock tries again for up to 5 seconds before it
    // fails as busy. setBusyTimeout changes this later.
    sqlite3_busy_timeout(db, 5000);
    // Until the file is known to be ours, closing it must not write to it (a WAL checkpoint would).
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int version = 0;
    if (exists) {
        const std::string reason = checkExisting(db, &version);
        if (!reason.empty()) return refuse(reason);
    }
    // The file is now known to be a store or a new one, so SQLite may again copy the log into it
    // when the last connection closes.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    std::string why;
    {
        SqliteStatement wal(db, "PRAGMA journal_mode = WAL");
        const int step = wal.step();
        if (step != SQLITE_ROW || wal.text(0) != "wal")
            return refuse("cannot use a write-ahead log: " + (step == SQLITE_ROW ? wal.text(0) : wal.error()));
    }
    // A larger page cache than the default 2 MB keeps the indexes of a year's readings in memory;
    // the file mapped into memory makes a listing's scattered rows cheap to read.
    if (sqliteExec(db, "PRAGMA synchronous = NORMAL", &why) != SQLITE_OK ||
        sqliteExec(db, "PRAGMA cache_size = -16384", &why) != SQLITE_OK ||
        sqliteExec(db, "PRAGMA mmap_size = 1073741824", &why) != SQLITE_OK)
        return refuse(why);

    // The schema, brought up to date in one transaction; another program may have done it first.
    // A store already up to date is not written to: opening it never waits for another
    // program's write lock.
    if (!exists || version != kStoreSchemaVersion) {
        // Without the version test above each start would take the write lock. Within the
        // transaction no other program can change the schema between the reading of the version
        // and the steps.
        SqliteTransaction migrate(db);
        if (!migrate.begun()) return refuse("cannot be written: " + migrate.error());
        {
            // Read again under the lock, as the value from checkExisting may be out of date:
            // another program may have migrated the store while this one waited. The loop then has
            // nothing left to do and no step runs twice.
            SqliteStatement v(db, "PRAGMA user_version");
            if (v.step() != SQLITE_ROW) return refuse("cannot be read: " + v.error());
            version = static_cast<int>(v.integer(0));
        }
        // Asked a second time for the same reason: the program that held the lock may have been a
        // newer one.
        if (version > kStoreSchemaVersion)
            return refuse("written by a newer Kelvaro (store schema " + std::to_string(version) +
                          "; this program knows " + std::to_string(kStoreSchemaVersion) + ")");
        if (version < kStoreSchemaVersion) {
            // A store at version 3 starts with kMigrations[3], which is the step from 3 to 4, and
            // goes on to the last. A new store starts at 0 and runs them all, so new and upgraded
            // stores get their schema from the same text.
            for (int step = version; step < kStoreSchemaVersion; ++step)
                if (sqliteExec(db, kMigrations[static_cast<size_t>(step)], &why) != SQLITE_OK)
                    return refuse("cannot make its tables: " + why);
            // The version is this program's own constant; a pragma takes no bound value.
            const std::string setVersion = "PRAGMA user_version = " + std::to_string(kStoreSchemaVersion);
            // Set in the same transaction as the steps: the version and the tables it speaks of
            // become visible together, and an interrupted migration leaves neither.
            if (sqliteExec(db, setVersion.c_str(), &why) != SQLITE_OK) return refuse("cannot make its tables: " + why);
        }
        if (!migrate.commit()) return refuse("cannot make its tables: " + migrate.error());
    }
    // The log is copied into the file by a thread of the store's own, not by the writes.
    if (sqliteExec(db, "PRAGMA wal_autocheckpoint = 0", &why) != SQLITE_OK) return refuse(why);
    store->checkpointer_ = std::make_unique<WalCheckpointer>(name);
    // Entered only after the open has succeeded, when the file surely has an identity. The store
    // keeps it, so the destructor takes out the very entry added here even if the path names
    // another file by then.
    if (const auto id = fileIdentity(name)) {
        const std::lock_guard lock(openStoresMutex);
        openStores.insert(*id);
        store->identity_ = id;
    }
    // Taken last, when the log has been in use. checkFile later compares the files against both
    // identities.
    store->walIdentity_ = identityOf(name + "-wal");
    return store;
}

// Opens a store for reading only: it creates nothing, migrates nothing and starts no checkpointer,
// so checkpointer_ stays null. The store must have exactly this program's schema, since the
// queries name columns that an older one lacks.
std::unique_ptr<ResultsStore> ResultsStore::openToRead(const std::filesystem::path& path, std::string* error)
{
    const std::string name = path.string();
    auto refuse = [&](const std::string& why) -> std::unique_ptr<ResultsStore> {
        if (error) *error = name + ": " + why;
        return nullptr;
    };
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return refuse("no results store here");
    if (!std::filesystem::is_regular_file(path, ec)) return refuse("not a regular file");
    // Asked once and used for both tests below. A store open in this process was already examined
    // when it was opened, and its header must not be read through another descriptor.
    const bool here = openInThisProcess(name);
    if (!here && std::filesystem::file_size(path, ec) == 0) return refuse("empty: no results store here");
    std::string reason;
    if (!here && !hasSqliteHeader(path, &reason)) return refuse(reason);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return refuse(std::string("cannot be opened: ") + why);
    }
    std::unique_ptr<ResultsStore> store(new ResultsStore(db, path));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Left on for the life of this connection, unlike in open(): a reader does not copy the log
    // into the file when it closes.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int version = 0;
    reason = checkExisting(db, &version);
    if (!reason.empty()) return refuse(reason);
    // Version 0 is told apart from an old schema, because it may be any SQLite database with no
    // connection to this program; advice to bring it up to date would mislead.
    if (version == 0) return refuse("holds no results store");
    if (version < kStoreSchemaVersion)
        return refuse("of an older store schema (" + std::to_string(version) + "; this program reads " +
                      std::to_string(kStoreSchemaVersion) + "): the program or 'kelvaro-results import' brings it "
                      "up to date");
    if (const auto id = fileIdentity(name)) {
        const std::lock_guard lock(openStoresMutex);
        openStores.insert(*id);
        // Readers are entered too, since their connection holds locks that a stray close of the
        // file would drop just the same.
        store->identity_ = id;
    }
    return store;
}

// Takes over the handle, which the destructor closes. The rest of the setup is done by open() and
// openToRead(), which can refuse.
ResultsStore::ResultsStore(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

ResultsStore::~ResultsStore()
{
    if (identity_) {
        const std::lock_guard lock(openStoresMutex);
        // Erased by iterator, which takes away one entry. Erasing by value would remove those of
        // every other store this process has open on the same file.
        openStores.erase(openStores.find(*identity_));
    }
    checkpointer_.reset();
    // The cached statements go before the close: sqlite3_close_v2 puts off the real close while a
    // statement of the connection is still alive.
    statements_.clear();
    // A damaged write-ahead log is never copied into the file.
    if (!walHeaderFault(path_.string() + "-wal").empty())
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
}

// Prepares a text the first time and gives the same statement, reset, after that. The caller must
// hold mutex_ and must not own or keep the pointer beyond the call. Asking again for the same text
// while its rows are being read would restart it. Each distinct text stays prepared until the
// store is destroyed. Null on failure, with the error already reported.
SqliteStatement* ResultsStore::statement(const std::string& sql, std::string* error)
{
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        auto st = std::make_unique<SqliteStatement>(db_, sql);
        if (!st->ok()) {
            fail("cannot prepare a statement", st->error(), error);
            return nullptr;
        }
        it = statements_.emplace(sql, std::move(st)).first;
    }
    it->second->reset();
    return it->second.get();
}

// Returns false in every case, so that a bool method can end with "return fail(...)". The busy
// flag comes from the connection's latest result, so this must be called before another SQLite
// call replaces it. The caller holds mutex_, which guards lastBusy_.
bool ResultsStore::fail(const std::string& what, const std::string& why, std::string* error)
{
    // Masked to the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY,
    // so it counts as busy too.
    lastBusy_ = (sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY;
    if (error) *error = path_.string() + ": " + what + ": " + why;
    return false;
}

namespace {

// The uuid of the record of the table already stored for a log line, or "".
std::string storedForLine(SqliteStatement* st, const std::string& logPath, int logLine, int* rc)
{
    st->bind(1, logPath);
    st->bind(2, logLine);
    *rc = st->step();
    // The text is copied before the reset, which ends its life in SQLite. A row found is reported
    // as SQLITE_DONE, so callers have one test for failure: anything but SQLITE_DONE. One row is
    // enough, as the path and line are unique in both tables this serves.
    if (*rc == SQLITE_ROW) {
        std::string uuid = st->text(0);
        *rc = SQLITE_DONE;
        st->reset();
        return uuid;
    }
    st->reset();
    return {};
}

}  // namespace

// Stores a session, or finds it stored already: a clash on the uuid makes the insert do nothing
// and still end in SQLITE_DONE, so both give true. The uuid is written back only after the commit,
// so a failed call leaves s unchanged.
bool ResultsStore::addSession(StoredSession& s, std::string* error)
{
    std::lock_guard lock(mutex_);
    // Built once for the process, as the field list does not change. The same text each time also
    // finds the same cached statement.
    static const std::string sql = insertSql("sessions", sessionFields(), nullptr);
    SqliteTransaction tx(db_);
    if (!tx.begun()) return fail("could not store the session", tx.error(), error);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return false;
    // The same session stored again (its log imported) is the one stored.
    const std::string uuid = s.uuid.empty() ? sessionUuid(s) : s.uuid;
    bindRecord(*st, 1, sessionFields(), s, uuid);
    const int rc = st->step();
    st->reset();
    if (rc != SQLITE_DONE) return fail("could not store the session", sqlite3_errstr(rc), error);
    if (!tx.commit()) return fail("could not store the session", tx.error(), error);
    // Tells the checkpointer that the log has grown, after the commit. A store opened by
    // openToRead has none, hence the test.
    if (checkpointer_) checkpointer_->committed();
    s.uuid = uuid;
    return true;
}

// Stores a reading once for its log path and line. When the line is stored already, the call
// succeeds, r takes the uuid of that record, and nothing else is compared or updated; *added stays
// false to let the caller tell the two apart.
bool ResultsStore::addReading(StoredReading& r, std::string* error, bool* added)
{
    std::lock_guard lock(mutex_);
    static const std::string sql = insertSql("readings", storedReadingFields(), "time_utc");
    if (added) *added = false;
    SqliteTransaction tx(db_);
    if (!tx.begun()) return fail("could not store the reading", tx.error(), error);
    // Looked up inside the transaction, so no other program can store the same line between this
    // search and the insert.
    SqliteStatement* find = statement("SELECT uuid FROM readings WHERE log_path = ? AND log_line = ?", error);
    if (find == nullptr) return false;
    int rc = 0;
    std::string stored = storedForLine(find, r.logPath, r.logLine, &rc);
    if (rc != SQLITE_DONE) return fail("could not store the reading", sqlite3_errstr(rc), error);
    if (!stored.empty()) {
        // Leaves without a commit, since nothing was written, and without waking the checkpointer.
        r.uuid = std::move(stored);
        return true;
    }
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return false;
    const std::string uuid = r.uuid.empty() ? readingUuid(r.host, r.logPath, r.logLine, r.timestamp) : r.uuid;
    const int next = bindRecord(*st, 1, storedReadingFields(), r, uuid);
    int64_t utc = 0;
    // time_utc is derived from the text so that times with different offsets compare and sort
    // correctly. A time that cannot be read does not refuse the reading: the column becomes NULL,
    // and a filter with a time bound then leaves the reading out, because a comparison with NULL
    // is never true.
    if (isoToUnix(r.timeIso, &utc)) st->bind(next, utc);
    else st->bindNull(next);
    rc = st->step();
    st->reset();
    if (rc != SQLITE_DONE) return fail("could not store the reading", sqlite3_errstr(rc), error);
    if (!tx.commit()) return fail("could not store the reading", tx.error(), error);
    if (checkpointer_) checkpointer_->committed();
    r.uuid = uuid;
    if (added) *added = true;
    return true;
}

bool ResultsStore::addCalibration(StoredCalibration& c, std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sql = insertSql("calibrations", calibrationFields(), nullptr);
    SqliteTransaction tx(db_);
    if (!tx.begun()) return fail("could not store the calibration", tx.error(), error);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return false;
    // A calibration has no log line to derive an id from, so it gets a random one unless it brings
    // its own. A caller that may repeat the call after a failure must therefore set the uuid
    // itself, or each attempt draws a new one; with the same uuid the second insert does nothing.
    const std::string uuid = c.uuid.empty() ? newUuid() : c.uuid;
    bindRecord(*st, 1, calibrationFields(), c, uuid);
    const int rc = st->step();
    st->reset();
    if (rc != SQLITE_DONE) return fail("could not store the calibration", sqlite3_errstr(rc), error);
    if (!tx.commit()) return fail("could not store the calibration", tx.error(), error);
    if (checkpointer_) checkpointer_->committed();
    c.uuid = uuid;
    return true;
}

// Voids the reading of a log line, at most once: a second void of the same line succeeds with the
// uuid of the first, and its reason is not stored. A void is kept even when no reading is stored
// for its line.
bool ResultsStore::addVoid(StoredVoid& v, std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sql = insertSql("voids", voidFields(), nullptr);
    SqliteTransaction tx(db_);
    if (!tx.begun()) return fail("could not store the void", tx.error(), error);
    SqliteStatement* find = statement("SELECT uuid FROM voids WHERE log_path = ? AND log_line = ?", error);
    if (find == nullptr) return false;
    int rc = 0;
    std::string stored = storedForLine(find, v.logPath, v.logLine, &rc);
    if (rc != SQLITE_DONE) return fail("could not store the void", sqlite3_errstr(rc), error);
    if (!stored.empty()) {
        v.uuid = std::move(stored);
        return true;
    }
    // The void names the reading stored for its line: the id the server has for it.
    SqliteStatement* reading =
        statement("SELECT uuid, host, timestamp FROM readings WHERE log_path = ? AND log_line = ?", error);
    if (reading == nullptr) return false;
    reading->bind(1, v.logPath);
    reading->bind(2, v.logLine);
    rc = reading->step();
    // Worked on as a copy, so v changes only after the commit. Without a reading the copy keeps
    // the host and ids the caller gave.
    StoredVoid rec = v;
    if (rc == SQLITE_ROW) {
        rec.readingUuid = reading->text(0);
        rec.host = reading->text(1);
        rec.readingTimestamp = reading->text(2);
    }
    // Reset only after the three texts are copied into rec; the reset would invalidate them. rc
    // keeps the result of the step for the test below.
    reading->reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail("could not store the void", sqlite3_errstr(rc), error);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return false;
    // After the reading's values are filled in, not before: voidUuid is given the completed
    // record.
    const std::string uuid = rec.uuid.empty() ? voidUuid(rec) : rec.uuid;
    bindRecord(*st, 1, voidFields(), rec, uuid);
    rc = st->step();
    st->reset();
    if (rc != SQLITE_DONE) return fail("could not store the void", sqlite3_errstr(rc), error);
    if (!tx.commit()) return fail("could not store the void", tx.error(), error);
    if (checkpointer_) checkpointer_->committed();
    v = std::move(rec);
    v.uuid = uuid;
    return true;
}

// The shared path of the records with random ids: verifications, overrides and audits. The fields
// must be those of the table named. A null conflict keeps the insert's own rule, where a repeated
// uuid changes nothing; otherwise the clause given replaces it.
template <class R>
bool ResultsStore::addRandomId(const char* table, const char* what, const std::vector<RecordField<R>>& fields, R& rec,
                               const char* conflict, std::string* error)
{
    std::lock_guard lock(mutex_);
    SqliteTransaction tx(db_);
    const std::string failed = std::string("could not store the ") + what;
    if (!tx.begun()) return fail(failed, tx.error(), error);
    std::string sql = insertSql(table, fields, nullptr);
    // Replaces everything from " ON CONFLICT" to the end of the text, so the clause given must
    // begin with a space and be complete.
    if (conflict != nullptr) sql.replace(sql.find(" ON CONFLICT"), std::string::npos, conflict);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return false;
    const std::string uuid = rec.uuid.empty() ? newUuid() : rec.uuid;
    bindRecord(*st, 1, fields, rec, uuid);
    const int rc = st->step();
    st->reset();
    if (rc != SQLITE_DONE) return fail(failed, sqlite3_errstr(rc), error);
    if (!tx.commit()) return fail(failed, tx.error(), error);
    if (checkpointer_) checkpointer_->committed();
    rec.uuid = uuid;
    return true;
}

bool ResultsStore::addVerification(StoredVerification& v, std::string* error)
{
    return addRandomId("verifications", "verification", verificationFields(), v, nullptr, error);
}

// Called again with the same uuid as an override is used up, so here a clash updates the row. The
// count only grows: with 3 stored, a 5 is written and the row waits for the server again, while a
// 2 or another 3 changes nothing and still succeeds. The other columns keep their first values.
// markForwarded compares this count to catch growth during sending.
bool ResultsStore::addOverride(StoredOverride& o, std::string* error)
{
    return addRandomId("overrides", "override", overrideFields(), o,
                       " ON CONFLICT (uuid) DO UPDATE SET readings_used = excluded.readings_used, forwarded = 0"
                       " WHERE excluded.readings_used > overrides.readings_used",
                       error);
}

// The table's triggers refuse a delete and any change to the listed columns. The forwarded flag is
// not among them, so markForwarded can still set it.
bool ResultsStore::addAudit(StoredAudit& a, std::string* error)
{
    return addRandomId("audits", "audit record", auditFields(), a, nullptr, error);
}

// Gives the first row of a query that has at most one parameter; an empty bound means there is
// none to bind. Empty both when there is no row and when the read failed: only a failure writes
// *error, so a caller that must tell them apart starts with an empty one.
template <class R>
std::optional<R> ResultsStore::lastOf(const std::string& sql, const std::vector<RecordField<R>>& fields,
                                      const std::string& bound, const char* what, std::string* error)
{
    std::lock_guard lock(mutex_);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return std::nullopt;
    if (!bound.empty()) st->bind(1, bound);
    const int rc = st->step();
    std::optional<R> found;
    if (rc == SQLITE_ROW) readRecord(*st, 0, fields, found.emplace());
    else if (rc != SQLITE_DONE) fail(std::string("could not read the ") + what, sqlite3_errstr(rc), error);
    st->reset();
    return found;
}

// The newest by id, which is the order of storing, not by the time in the record. Only those that
// ended in DONE count. That word stands in the query itself because SQLite uses the partial index
// calibrations_done only when it can see that the condition matches the index's own.
std::optional<StoredCalibration> ResultsStore::lastCalibration(const std::string& kind, std::string* error)
{
    static const std::string sql = "SELECT " + columnList(calibrationFields(), "") +
                                   " FROM calibrations WHERE kind = ? AND outcome = 'DONE' ORDER BY id DESC LIMIT 1";
    return lastOf(sql, calibrationFields(), kind, "calibrations", error);
}

// The last one stored on any channel and with any outcome, a failed one included; the caller must
// look at the outcome.
std::optional<StoredVerification> ResultsStore::lastVerification(std::string* error)
{
    static const std::string sql =
        "SELECT " + columnList(verificationFields(), "") + " FROM verifications ORDER BY id DESC LIMIT 1";
    return lastOf(sql, verificationFields(), std::string(), "verifications", error);
}

// As lastVerification, but for one channel, so a later verification on another channel does not
// hide it.
std::optional<StoredVerification> ResultsStore::lastVerificationOn(const std::string& channel, std::string* error)
{
    static const std::string sql = "SELECT " + columnList(verificationFields(), "") +
                                   " FROM verifications WHERE channel = ? ORDER BY id DESC LIMIT 1";
    return lastOf(sql, verificationFields(), channel, "verifications", error);
}

// The whole trail in the order it was added. All or nothing: a failure part way empties the list,
// so a shortened trail is never taken for the full one.
std::vector<StoredAudit> ResultsStore::audits(std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sql = "SELECT " + columnList(auditFields(), "") + " FROM audits ORDER BY id";
    std::vector<StoredAudit> out;
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return out;
    int rc = 0;
    while ((rc = st->step()) == SQLITE_ROW) readRecord(*st, 0, auditFields(), out.emplace_back());
    st->reset();
    if (rc != SQLITE_DONE) {
        fail("could not read the audit records", sqlite3_errstr(rc), error);
        out.clear();
    }
    return out;
}

// The sessions stored for one log file, oldest first. Empty when there are none and also on
// failure, when rows already read are dropped; *error tells the two apart.
std::vector<StoredSession> ResultsStore::sessionsOfLog(const std::string& logPath, std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sql =
        "SELECT " + columnList(sessionFields(), "") + " FROM sessions WHERE log_path = ? ORDER BY id";
    std::vector<StoredSession> out;
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return out;
    st->bind(1, logPath);
    int rc = 0;
    while ((rc = st->step()) == SQLITE_ROW) readRecord(*st, 0, sessionFields(), out.emplace_back());
    st->reset();
    if (rc != SQLITE_DONE) {
        fail("could not read the sessions", sqlite3_errstr(rc), error);
        out.clear();
    }
    return out;
}

// Gives readings without a stored session to the one named and returns how many, or -1 on failure.
// Of three readings in a log, two naming a session that is not stored and one naming another
// stored session, the two are moved and the result is 2. A second call finds nothing to do and
// gives 0.
int ResultsStore::joinReadingsToSession(const std::string& logPath, const std::string& sessionUuid, std::string* error)
{
    std::lock_guard lock(mutex_);
    SqliteTransaction tx(db_);
    const char* what = "could not join readings to their session";
    if (!tx.begun()) {
        fail(what, tx.error(), error);
        return -1;
    }
    // Sent again, so the server's copy gains its session too.
    SqliteStatement* st = statement(
        "UPDATE readings SET session_uuid = ?, forwarded = 0 WHERE log_path = ? AND session_uuid <> ?"
        " AND NOT EXISTS (SELECT 1 FROM sessions s WHERE s.uuid = readings.session_uuid)",
        error);
    if (st == nullptr) return -1;
    // The uuid is bound twice: the first is the new value, the third parameter keeps readings that
    // already have it from being rewritten and sent again.
    st->bind(1, sessionUuid);
    st->bind(2, logPath);
    st->bind(3, sessionUuid);
    const int rc = st->step();
    st->reset();
    if (rc != SQLITE_DONE) {
        fail(what, sqlite3_errstr(rc), error);
        return -1;
    }
    // Counts the rows of the connection's latest completed change, so it is read right after the
    // update, before another write on this connection can replace it.
    const int joined = sqlite3_changes(db_);
    if (!tx.commit()) {
        fail(what, tx.error(), error);
        return -1;
    }
    // With no reading changed the log has not grown, so the checkpointer is left alone.
    if (checkpointer_ && joined > 0) checkpointer_->committed();
    return joined;
}

// What was kept of the reading on one log line, with its calibration and verification described.
// Empty when the line has no stored reading, when keptOfReading finds nothing to keep, or on
// failure.
std::optional<CouponMarks> ResultsStore::couponOfLine(const std::string& logPath, int logLine, std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sql = "SELECT id, " + columnList(storedReadingFields(), "") +
                                   " FROM readings WHERE log_path = ? AND log_line = ?";
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return std::nullopt;
    st->bind(1, logPath);
    st->bind(2, logLine);
    const int rc = st->step();
    std::optional<CouponMarks> found;
    if (rc == SQLITE_ROW) {
        StoredReading r;
        // Starts at column 1, because the query puts the row's id in column 0.
        readRecord(*st, 1, storedReadingFields(), r);
        found = keptOfReading(r);
    } else if (rc != SQLITE_DONE) {
        fail("could not read the readings", sqlite3_errstr(rc), error);
    }
    st->reset();
    // Done after the reset, since it runs other statements, and through the Locked form, since
    // mutex_ is held here. A failure in it sets *error but the marks found are still returned.
    if (found && found->trace) describeTraceLocked(&*found->trace, error);
    return found;
}

void ResultsStore::describeTrace(ReadingTrace* trace, std::string* error)
{
    std::lock_guard lock(mutex_);
    describeTraceLocked(trace, error);
}

// Fills in the kind and time of the calibration and the time and outcome of the verification that
// the trace names by id. The caller holds mutex_. An empty or unknown id leaves the texts as they
// are, and a failure in the first lookup does not stop the second.
void ResultsStore::describeTraceLocked(ReadingTrace* trace, std::string* error)
{
    // Two texts of the record with this uuid, when there is one.
    const auto read = [&](const std::string& sql, const std::string& uuid, std::string* a, std::string* b) {
        if (uuid.empty()) return;
        SqliteStatement* st = statement(sql, error);
        if (st == nullptr) return;
        st->bind(1, uuid);
        const int rc = st->step();
        if (rc == SQLITE_ROW) {
            *a = st->text(0);
            *b = st->text(1);
        } else if (rc != SQLITE_DONE) {
            fail("could not read the calibrations and verifications", sqlite3_errstr(rc), error);
        }
        st->reset();
    };
    read("SELECT kind, time_iso FROM calibrations WHERE uuid = ?", trace->calibrationId, &trace->calibrationKind,
         &trace->calibrationTime);
    read("SELECT time_iso, outcome FROM verifications WHERE uuid = ?", trace->verificationId,
         &trace->verificationTime, &trace->verificationOutcome);
}

// Turns the nullable columns of a stored reading into three independent groups: the coupon's
// range, the findings and the trace. Each is filled only when the columns that mark it are there.
// Needs no store and no lock.
std::optional<CouponMarks> keptOfReading(const StoredReading& r)
{
    CouponMarks kept;
    // Both ends are needed and must be in order; otherwise the range keeps its defaults, and the
    // test at the end treats it as missing unless its end lies beyond its start.
    if (r.couponStart && r.couponEnd && *r.couponEnd > *r.couponStart) {
        kept.start = *r.couponStart;
        kept.end = *r.couponEnd;
    }
    // A reading stored before its findings were kept, or imported from a log, has none.
    if (r.validity && r.decisionRule) {
        ReadingFindings& f = kept.findings.emplace();
        f.validity = *r.validity;
        f.reason = r.reason.value_or("");
        f.worstIn = r.worstIn;
        f.worstPercent = r.worstPercent;
        f.worstValue = r.worstValue;
        f.margin = r.margin;
        // The plain fields of the findings cannot say "absent", so NULL becomes 0 here and an
        // empty text for the reason; the worst place, its value and the margin are handed on as
        // they are.
        f.samplesOutside = r.samplesOutside.value_or(0);
        f.rule = *r.decisionRule;
        f.uncertainty = r.uncertainty.value_or(0.0);
    }
    // Either of these makes a trace. A calibration id alone does not, though it is copied once
    // there is one.
    if (r.operatorBadge || r.verificationId) {
        ReadingTrace& t = kept.trace.emplace();
        t.operatorBadge = r.operatorBadge.value_or("");
        t.model = r.model.value_or("");
        t.link = r.link.value_or("");
        t.instrumentSerial = r.instrumentSerial.value_or("");
        t.programVersion = r.programVersion.value_or("");
        t.calibrationId = r.calibrationId.value_or("");
        t.verificationId = r.verificationId.value_or("");
    }
    // Nothing at all kept gives no value rather than an empty one, as for a reading imported from
    // a log that has no range, findings, badge or verification.
    if (!(kept.end > kept.start) && !kept.findings && !kept.trace) return std::nullopt;
    return kept;
}

// Binds a store and a log path into a function of the line number. The path is copied but the
// store is held by reference, so it must outlive the function returned. A failed lookup looks like
// a line with nothing kept, since the error text is dropped.
CouponLookup couponLookup(ResultsStore& store, const std::string& logPath)
{
    return [&store, logPath](int logLine) {
        std::string error;
        return store.couponOfLine(logPath, logLine, &error);
    };
}

// All sessions in the order they were stored. Unlike sessionsOfLog it keeps the rows read before a
// failure, so a caller must look at *error before taking the list as complete.
std::vector<StoredSession> ResultsStore::sessions(std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sql = "SELECT " + columnList(sessionFields(), "") + " FROM sessions ORDER BY id";
    std::vector<StoredSession> out;
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return out;
    int rc = 0;
    while ((rc = st->step()) == SQLITE_ROW) {
        readRecord(*st, 0, sessionFields(), out.emplace_back());
    }
    if (rc != SQLITE_DONE) fail("could not read the sessions", sqlite3_errstr(rc), error);
    st->reset();
    return out;
}

namespace {

// A filter as SQL conditions on readings r (and their sessions s), with its values to bind in order.
struct FilterSql {
    // Holds question marks in place of the values, so a filter's text never becomes part of the
    // SQL, and two filters on the same fields share one cached statement.
    std::string conditions;            // " AND ..." for each field given
    // In the order of their question marks in conditions. A condition with two marks needs its
    // value here twice.
    std::vector<std::string> texts;
    // Bound after the texts, so their conditions must stay last in the string.
    std::optional<int64_t> from, to;
    // Set for the two fields that live in the sessions table; the session's uuid is in the
    // readings too and needs no join.
    bool onSessions = false;           // needs the sessions joined
};

// `voidsJoined`: the query joins the reading's void as v, so a verdict of PASS or FAIL takes
// the readings not voided and VOID the voided ones; without it the verdict is the one logged.
std::optional<FilterSql> filterSql(const ReadingFilter& filter, std::string* error, bool voidsJoined = false)
{
    FilterSql f;
    // Both bounds go through the same steps. An empty text sets no bound, and one that cannot be
    // read fails the whole filter: leaving it out would list more than was asked for.
    for (const auto& [iso, bound] : {std::pair{&filter.fromIso, &f.from}, std::pair{&filter.toIso, &f.to}}) {
        if (iso->empty()) continue;
        int64_t t = 0;
        if (!isoToUnix(*iso, &t)) {
            if (error) *error = "not an ISO 8601 time with its offset: " + *iso;
            return std::nullopt;
        }
        *bound = t;
    }
    // Adds a condition and its value together, or neither when the value is empty, which keeps the
    // question marks and the texts in step.
    auto text = [&](const std::string& value, const char* condition) {
        if (value.empty()) return;
        f.conditions += condition;
        f.texts.push_back(value);
    };
    text(filter.coupon, " AND r.coupon = ?");
    text(filter.serial, " AND r.serial = ?");
    if (filter.verdict == "VOID") {
        // Without the voids joined there is no v to ask, so the condition becomes a constant false
        // and no reading matches.
        f.conditions += voidsJoined ? " AND v.id IS NOT NULL" : " AND 0";
    } else if (filter.verdict == "NO CONTACT" || filter.verdict == "SHORT") {
        // A reading that measured no coupon, by its validity, or by its log line's word when
        // imported from a log that names it.
        text(filter.verdict, " AND (r.validity = ? OR (r.validity IS NULL AND r.verdict = ?))");
        // The condition just added has two question marks, one for the validity and one for the
        // verdict, while the helper pushed a single value; this is the second.
        f.texts.push_back(filter.verdict);
        if (voidsJoined) f.conditions += " AND v.id IS NULL";
    } else if (!filter.verdict.empty()) {
        // A verdict is a measured coupon's: a reading without a coupon logged FAIL is not one.
        text(filter.verdict, " AND r.verdict = ? AND (r.validity IS NULL OR r.validity = 'VALID')");
        if (voidsJoined) f.conditions += " AND v.id IS NULL";
    }
    text(filter.sessionUuid, " AND r.session_uuid = ?");
    text(filter.calibrationId, " AND r.calibration_id = ?");
    text(filter.verificationId, " AND r.verification_id = ?");
    text(filter.sessionId, " AND s.session_id = ?");
    text(filter.boardId, " AND s.board_id = ?");
    f.onSessions = !filter.sessionId.empty() || !filter.boardId.empty();
    // The range is half open: from 100 to 200 takes a reading at 100 and not one at 200, so ranges
    // that meet share no reading. These two conditions come after all the texts because bindFilter
    // binds them last.
    if (f.from) f.conditions += " AND r.time_utc >= ?";
    if (f.to) f.conditions += " AND r.time_utc < ?";
    return f;
}

// Follows the order in which filterSql wrote the conditions. For a coupon, the verdict SHORT and a
// start time the parameters are 1 the coupon, 2 and 3 the verdict, 4 the time. It starts at 1, so
// a query may have no parameter of its own before the filter's.
void bindFilter(SqliteStatement& st, const FilterSql& f)
{
    int i = 1;
    for (const std::string& t : f.texts) st.bind(i++, t);
    if (f.from) st.bind(i++, *f.from);
    if (f.to) st.bind(i++, *f.to);
}

}  // namespace

// Readings with their session and the reason of their void, in the order they were stored. A
// reading without a stored session is still listed, through the left join, unless the filter asks
// for a session's id or board. Rows read before a failure stay in the result, so *error must be
// looked at.
std::vector<ReadingRow> ResultsStore::readings(const ReadingFilter& filter, std::string* error)
{
    std::vector<ReadingRow> out;
    const std::optional<FilterSql> f = filterSql(filter, error, true);
    if (!f) return out;
    // A log line is voided at most once (voids are unique by it), so the join adds no row. The
    // voided readings alone are found from the voids, which are few, voids leading the join
    // (CROSS JOIN keeps that order; otherwise every reading is read to find them).
    const std::string from = filter.verdict == "VOID"
                                 ? " FROM voids v CROSS JOIN readings r ON r.log_path = v.log_path AND r.log_line = v.log_line"
                                   " LEFT JOIN sessions s ON s.uuid = r.session_uuid"
                                 : " FROM readings r LEFT JOIN sessions s ON s.uuid = r.session_uuid"
                                   " LEFT JOIN voids v ON v.log_path = r.log_path AND v.log_line = r.log_line";
    // The row holds the reading's id, the reading, its session, and the void's id and reason, and
    // the loop below reads them in just that order. "WHERE 1" is always true and lets each
    // condition begin with AND, also when there is none.
    const std::string sql = "SELECT r.id, " + columnList(storedReadingFields(), "r.") + ", " + columnList(sessionFields(), "s.") +
                            ", v.id, v.reason" + from + " WHERE 1" + f->conditions + " ORDER BY r.id";

    std::lock_guard lock(mutex_);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return out;
    bindFilter(*st, *f);
    int rc = 0;
    while ((rc = st->step()) == SQLITE_ROW) {
        ReadingRow& row = out.emplace_back();
        row.id = st->integer(0);
        // Each call tells where the next record begins. With 40 fields in a reading it would take
        // columns 1 to 41, the uuid and the fields, and the session would begin at 42.
        const int next = readRecord(*st, 1, storedReadingFields(), row.reading);
        const int voidColumn = readRecord(*st, next, sessionFields(), row.session);
        // The void's id decides, not its reason: the id is never NULL in a stored void, so NULL
        // means that the join found none.
        if (!st->isNull(voidColumn)) row.voidReason = st->text(voidColumn + 1);
    }
    if (rc != SQLITE_DONE) fail("could not read the readings", sqlite3_errstr(rc), error);
    st->reset();
    return out;
}

// Voids with their reading and session, in the order of voiding. A void whose line has no stored
// reading is listed too as long as the filter is empty; any condition on the reading or session
// leaves it out, because its columns are NULL there.
std::vector<VoidRow> ResultsStore::voids(const ReadingFilter& filter, std::string* error)
{
    std::vector<VoidRow> out;
    ReadingFilter taken = filter;
    // Every reading listed here is voided, so a verdict would have no use: filterSql is called
    // without the voids joined, and VOID would then match nothing.
    taken.verdict.clear();
    const std::optional<FilterSql> f = filterSql(taken, error);
    if (!f) return out;
    const std::string sql = "SELECT " + columnList(voidFields(), "v.") + ", r.id, " + columnList(storedReadingFields(), "r.") +
                            ", " + columnList(sessionFields(), "s.") +
                            " FROM voids v LEFT JOIN readings r ON r.log_path = v.log_path AND r.log_line = v.log_line"
                            " LEFT JOIN sessions s ON s.uuid = r.session_uuid WHERE 1" +
                            f->conditions + " ORDER BY v.id";

    std::lock_guard lock(mutex_);
    SqliteStatement* st = statement(sql, error);
    if (st == nullptr) return out;
    bindFilter(*st, *f);
    int rc = 0;
    while ((rc = st->step()) == SQLITE_ROW) {
        VoidRow& row = out.emplace_back();
        int next = readRecord(*st, 0, voidFields(), row.entry);
        // The reading's id stands between the void and the reading, so the next record starts one
        // column further on.
        row.reading.id = st->integer(next);
        next = readRecord(*st, next + 1, storedReadingFields(), row.reading.reading);
        readRecord(*st, next, sessionFields(), row.reading.session);
        // Copied so that the nested row looks the same as one from readings(), where the reason
        // comes from the join.
        row.reading.voidReason = row.entry.reason;
    }
    if (rc != SQLITE_DONE) fail("could not read the voids", sqlite3_errstr(rc), error);
    st->reset();
    return out;
}

// The samples for statistics, voided readings left out, grouped by coupon and in time order within
// each. No value on failure, so that an empty list surely means that nothing matched. Readings
// whose time is not known sort first within their coupon, as SQLite puts NULL before other values.
std::optional<std::vector<StatSample>> ResultsStore::statSamples(const ReadingFilter& filter, std::string* error)
{
    const std::optional<FilterSql> f = filterSql(filter, error);
    if (!f) return std::nullopt;
    // By label, then in time order: what the statistics index holds, so a class of a million
    // readings is read without their rows. The sessions are joined only when the filter names them.
    const std::string sql =
        std::string("SELECT r.id, r.coupon, r.nominal, r.lower, r.upper, r.differential, r.average, r.verdict,"
                    " r.validity FROM readings r") +
        (f->onSessions ? " LEFT JOIN sessions s ON s.uuid = r.session_uuid" : "") + " WHERE 1" + f->conditions +
        " ORDER BY r.coupon, r.time_utc, r.id";
    static const std::string voidedSql =
        "SELECT r.id FROM voids v CROSS JOIN readings r ON r.log_path = v.log_path AND r.log_line = v.log_line ORDER BY r.id";

    std::lock_guard lock(mutex_);
    // Voided readings are left out: few, so their ids are read first, voids leading the join
    // (CROSS JOIN keeps that order; otherwise every reading could be read to find them).
    std::vector<int64_t> voided;
    SqliteStatement* st = statement(voidedSql, error);
    if (st == nullptr) return std::nullopt;
    int rc = 0;
    while ((rc = st->step()) == SQLITE_ROW) voided.push_back(st->integer(0));
    st->reset();
    if (rc != SQLITE_DONE) {
        fail("could not read the voids", sqlite3_errstr(rc), error);
        return std::nullopt;
    }

    st = statement(sql, error);
    if (st == nullptr) return std::nullopt;
    bindFilter(*st, *f);
    std::vector<StatSample> out;
    while ((rc = st->step()) == SQLITE_ROW) {
        // Works because the ids were read in ascending order, which a binary search needs. It
        // costs a few comparisons a reading: with 1000 voids about 10.
        if (!voided.empty() && std::binary_search(voided.begin(), voided.end(), st->integer(0))) continue;
        StatSample& s = out.emplace_back();
        s.label = st->text(1);
        s.nominal = st->real(2);
        s.lower = st->real(3);
        s.upper = st->real(4);
        s.differential = st->integer(5) != 0;
        s.value = st->real(6);
        // A reading from before validity was kept has NULL here and is passed on with an empty
        // text, so the verdict word alone describes it.
        setSampleVerdict(s, st->text(7), st->isNull(8) ? std::string() : st->text(8));
    }
    st->reset();
    if (rc != SQLITE_DONE) {
        fail("could not read the readings", sqlite3_errstr(rc), error);
        return std::nullopt;
    }
    return out;
}

namespace {

// Reads the waiting rows of one table, each paired with its row id, by which markForwarded later
// finds it. The result of the last step goes out through rc, so that pending() can report it; true
// only when the rows ended normally.
template <class R>
bool readPending(SqliteStatement* st, int limit, const std::vector<RecordField<R>>& fields,
                 std::vector<std::pair<int64_t, R>>& out, int* rc)
{
    st->bind(1, limit);
    while ((*rc = st->step()) == SQLITE_ROW) {
        auto& [id, rec] = out.emplace_back();
        id = st->integer(0);
        readRecord(*st, 1, fields, rec);
    }
    st->reset();
    return *rc == SQLITE_DONE;
}

// The oldest first, so a limit takes the longest waiting. The condition has the same form as that
// of the partial indexes on forwarded, which lets SQLite find the waiting rows without reading
// those already sent.
template <class R>
std::string pendingSql(const char* table, const std::vector<RecordField<R>>& fields)
{
    return "SELECT id, " + columnList(fields, "") + " FROM " + table + " WHERE forwarded = 0 ORDER BY id LIMIT ?";
}

}  // namespace

// What still has to be sent, up to limit rows from each table and not in all: a limit of 100 may
// give 700 records from the seven tables. Nothing is marked here; a record is given again on each
// call until markForwarded has it. On failure the result is empty, never a part.
PendingRecords ResultsStore::pending(int limit, std::string* error)
{
    std::lock_guard lock(mutex_);
    static const std::string sessionsSql = pendingSql("sessions", sessionFields());
    static const std::string readingsSql = pendingSql("readings", storedReadingFields());
    static const std::string calibrationsSql = pendingSql("calibrations", calibrationFields());
    static const std::string voidsSql = pendingSql("voids", voidFields());
    static const std::string verificationsSql = pendingSql("verifications", verificationFields());
    static const std::string overridesSql = pendingSql("overrides", overrideFields());
    static const std::string auditsSql = pendingSql("audits", auditFields());
    PendingRecords p;
    // One read transaction, so the four lists are one moment's.
    SqliteTransaction tx(db_);
    if (!tx.begun()) {
        fail("could not read what waits for the server", tx.error(), error);
        return p;
    }
    int rc = SQLITE_DONE;
    SqliteStatement* st = nullptr;
    // The chain stops at the first failure. rc and the order matter: each list that succeeds
    // leaves rc at SQLITE_DONE, so afterwards any other value belongs to the read that failed.
    bool ok = (st = statement(sessionsSql, error)) && readPending(st, limit, sessionFields(), p.sessions, &rc) &&
              (st = statement(readingsSql, error)) && readPending(st, limit, storedReadingFields(), p.readings, &rc) &&
              (st = statement(calibrationsSql, error)) &&
              readPending(st, limit, calibrationFields(), p.calibrations, &rc) &&
              (st = statement(voidsSql, error)) && readPending(st, limit, voidFields(), p.voids, &rc) &&
              (st = statement(verificationsSql, error)) &&
              readPending(st, limit, verificationFields(), p.verifications, &rc) &&
              (st = statement(overridesSql, error)) && readPending(st, limit, overrideFields(), p.overrides, &rc) &&
              (st = statement(auditsSql, error)) && readPending(st, limit, auditFields(), p.audits, &rc);
    if (!ok) {
        // A failure to prepare a statement leaves rc at SQLITE_DONE and was already reported by
        // statement(); reporting again would overwrite its message.
        if (rc != SQLITE_DONE) fail("could not read what waits for the server", sqlite3_errstr(rc), error);
        return {};
    }
    tx.commit();
    return p;
}

// Marks what pending() gave, once the server has it. All in one transaction: if a step fails no
// mark is committed, and the same records are given by pending() again, so the receiver may see a
// record twice.
bool ResultsStore::markForwarded(const PendingRecords& sent, std::string* error)
{
    std::lock_guard lock(mutex_);
    SqliteTransaction tx(db_);
    if (!tx.begun()) return fail("could not mark records sent", tx.error(), error);
    // Works for any of the lists, as each element is a pair with the row id first. One statement
    // is reset and bound anew for each record, and an empty list runs nothing.
    auto mark = [&](const char* sql, const auto& records) {
        SqliteStatement* st = statement(sql, error);
        if (st == nullptr) return false;
        for (const auto& record : records) {
            st->bind(1, record.first);
            const int rc = st->step();
            st->reset();
            if (rc != SQLITE_DONE) return fail("could not mark records sent", sqlite3_errstr(rc), error);
        }
        return true;
    };
    // An override whose count of readings grew after it was read stays waiting, to be sent again.
    auto markOverrides = [&] {
        SqliteStatement* st = statement("UPDATE overrides SET forwarded = 1 WHERE id = ? AND readings_used = ?", error);
        if (st == nullptr) return false;
        // The count that was sent is part of the condition. If 3 was sent and the row now says 4,
        // no row matches, which is no error, and the override keeps waiting with its new count.
        for (const auto& [id, o] : sent.overrides) {
            st->bind(1, id);
            st->bind(2, o.readingsUsed);
            const int rc = st->step();
            st->reset();
            if (rc != SQLITE_DONE) return fail("could not mark records sent", sqlite3_errstr(rc), error);
        }
        return true;
    };
    if (!mark("UPDATE sessions SET forwarded = 1 WHERE id = ?", sent.sessions) ||
        !mark("UPDATE readings SET forwarded = 1 WHERE id = ?", sent.readings) ||
        !mark("UPDATE calibrations SET forwarded = 1 WHERE id = ?", sent.calibrations) ||
        !mark("UPDATE voids SET forwarded = 1 WHERE id = ?", sent.voids) ||
        !mark("UPDATE verifications SET forwarded = 1 WHERE id = ?", sent.verifications) ||
        !markOverrides() || !mark("UPDATE audits SET forwarded = 1 WHERE id = ?", sent.audits))
        return false;
    if (!tx.commit()) return fail("could not mark records sent", tx.error(), error);
    if (checkpointer_) checkpointer_->committed();
    return true;
}

// The number of records waiting in all seven tables, or -1 on failure. One statement adds up the
// counts, so they all belong to the same moment.
int64_t ResultsStore::pendingCount(std::string* error)
{
    std::lock_guard lock(mutex_);
    SqliteStatement* st = statement(
        "SELECT (SELECT count(*) FROM sessions WHERE forwarded = 0) + (SELECT count(*) FROM readings WHERE forwarded = 0)"
        " + (SELECT count(*) FROM calibrations WHERE forwarded = 0) + (SELECT count(*) FROM voids WHERE forwarded = 0)"
        " + (SELECT count(*) FROM verifications WHERE forwarded = 0) + (SELECT count(*) FROM overrides WHERE forwarded = 0)"
        " + (SELECT count(*) FROM audits WHERE forwarded = 0)",
        error);
    if (st == nullptr) return -1;
    const int rc = st->step();
    // A sum without a table always gives one row, so anything but a row is a failure, even
    // SQLITE_DONE.
    const int64_t n = rc == SQLITE_ROW ? st->integer(0) : -1;
    st->reset();
    if (rc != SQLITE_ROW) fail("could not count what waits for the server", sqlite3_errstr(rc), error);
    return n;
}

// Replaces the 5 seconds set at opening, for all later calls on this store. Zero makes a locked
// store fail at once. The call itself waits while another thread is inside the store.
void ResultsStore::setBusyTimeout(std::chrono::milliseconds wait)
{
    std::lock_guard lock(mutex_);
    sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

// Whether the last failure reported by fail() came from another program's lock, so that trying
// again may help. A success does not clear it and a failed read sets it too, so it means something
// only straight after a call that failed.
bool ResultsStore::lastWriteBusy()
{
    std::lock_guard lock(mutex_);
    return lastBusy_;
}

// Asks whether the files at the path are still the ones this store opened; empty when they are.
// After a fault the connection is told not to copy the log into the file when it closes, and that
// is not taken back, even if a later check finds nothing.
std::string ResultsStore::checkFile()
{
    std::lock_guard lock(mutex_);
    if (!identity_) return {};
    std::string fault = storeFileFault(path_.string(), *identity_, walIdentity_);
    if (!fault.empty()) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return fault;
}

// Runs the text as it is, with no transaction added and no word to the checkpointer. It goes
// through sqliteExec and not through the statement cache.
bool ResultsStore::execForTesting(const std::string& sql, std::string* error)
{
    std::lock_guard lock(mutex_);
    std::string why;
    if (sqliteExec(db_, sql.c_str(), &why) != SQLITE_OK) return fail("could not run " + sql, why, error);
    return true;
}

std::string benchHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the last one stays zero and the name ends even
    // if gethostname cuts it without a terminator. An empty name means it could not be had.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// A random id in the usual text form, for records with nothing to derive one from. Safe to call
// from several threads: the shared random source is used only under the mutex, which the standard
// library does not do by itself.
std::string newUuid()
{
    static std::mutex mutex;
    static std::random_device device;
    uint8_t bytes[16];
    {
        std::lock_guard lock(mutex);
        // Four 32-bit words fill the 16 bytes, copied with memcpy as the byte array need not be
        // aligned for a word. Their byte order does not matter, since all the bits are random.
        for (size_t i = 0; i < sizeof bytes; i += 4) {
            const uint32_t word = device();
            std::memcpy(bytes + i, &word, 4);
        }
    }
    // Keeps the low four bits and sets the high ones to 4: 0xb7 becomes 0x07 and then 0x47. In the
    // text it is the first digit of the third group.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);   // version 4
    // Keeps the low six bits and sets the top two to 10: 0xd3 becomes 0x13 and then 0x93, so the
    // fourth group starts with 8, 9, a or b. With the version this leaves 122 random bits.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);   // RFC 4122 variant
    // 32 hexadecimal digits, 4 hyphens and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace kelvaro
