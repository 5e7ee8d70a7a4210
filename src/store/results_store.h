// The local results store: a SQLite file ("results.sqlite" in the working directory), WAL
// journal. The program writes a reading here after its log line; the server is fed from here in
// order (what waits for it is marked, and is sent by the forwarder). Every value goes in as a
// bound parameter. Safe to use from several threads (one lock), and from several programs on one
// file (a busy store is waited for, never given up on silently).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/session_report.h"
#include "stats/class_stats.h"
#include "store/records.h"

struct sqlite3;

namespace kelvaro {

class SqliteStatement;
class WalCheckpointer;
template <class Record>
struct RecordField;

// The schema version this program writes; a file of a newer one is refused and left alone.
inline constexpr int kStoreSchemaVersion = 6;

// The schema's migration steps: step v takes a store of version v to v + 1 (for tests that make
// a store of an earlier version).
std::span<const char* const> storeSchemaSteps();

// Records not yet forwarded to the server, oldest first.
struct PendingRecords {
    std::vector<std::pair<int64_t, StoredSession>> sessions;
    std::vector<std::pair<int64_t, StoredReading>> readings;
    std::vector<std::pair<int64_t, StoredCalibration>> calibrations;
    std::vector<std::pair<int64_t, StoredVoid>> voids;
    std::vector<std::pair<int64_t, StoredVerification>> verifications;
    std::vector<std::pair<int64_t, StoredOverride>> overrides;
    std::vector<std::pair<int64_t, StoredAudit>> audits;
    bool empty() const
    {
        return sessions.empty() && readings.empty() && calibrations.empty() && voids.empty() && verifications.empty() &&
               overrides.empty() && audits.empty();
    }
    size_t size() const
    {
        return sessions.size() + readings.size() + calibrations.size() + voids.size() + verifications.size() +
               overrides.size() + audits.size();
    }
};

class ResultsStore {
public:
    // Opens the store at path, making it when there is none, and brings its schema up to date.
    // A file that is not a SQLite database, is corrupt, or has a newer schema is refused: null,
    // *error names the file and says why, and the file is left as it was.
    static std::unique_ptr<ResultsStore> open(const std::filesystem::path& path, std::string* error);
    // Opens an existing store only to read it (the listings): nothing is written into the file,
    // not even a schema. Besides what open refuses: no file, an empty one, and one of an older
    // schema (opening it to write, as the program and import do, brings it up to date).
    static std::unique_ptr<ResultsStore> openToRead(const std::filesystem::path& path, std::string* error);
    ~ResultsStore();
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Each stores one record and marks it to be forwarded. A record's uuid, when empty, is made
    // from what its log holds (record_ids.h), and written back. A reading whose log and line are
    // already stored is not stored twice: true, and its uuid is the stored one (*added says
    // whether it was new); a void likewise. A void takes its reading's uuid, bench and time stamp
    // from the reading stored for its line. False with *error on a failed write; nothing
    // half-stored.
    bool addSession(StoredSession& s, std::string* error);
    bool addReading(StoredReading& r, std::string* error, bool* added = nullptr);
    bool addCalibration(StoredCalibration& c, std::string* error);
    bool addVoid(StoredVoid& v, std::string* error);
    // A verification's, an override's and an audit record's uuid, when empty, is a random one.
    // An override stored again (same uuid) with more readings used keeps the larger count and is
    // forwarded again; nothing else of it changes. Audit records are only ever added: the store
    // refuses to change or delete one.
    bool addVerification(StoredVerification& v, std::string* error);
    bool addOverride(StoredOverride& o, std::string* error);
    bool addAudit(StoredAudit& a, std::string* error);

    // The latest calibration of a kind ("internal", "external") that was done (outcome DONE), and
    // the latest verification; nothing when there is none (or the store failed: *error).
    std::optional<StoredCalibration> lastCalibration(const std::string& kind, std::string* error);
    std::optional<StoredVerification> lastVerification(std::string* error);
    // The latest verification on the standard of one channel ("DIFF", "CH1").
    std::optional<StoredVerification> lastVerificationOn(const std::string& channel, std::string* error);
    // The audit records in the order stored.
    std::vector<StoredAudit> audits(std::string* error);

    // The sessions stored for a log, in the order stored (import finds a log's session this way).
    std::vector<StoredSession> sessionsOfLog(const std::string& logPath, std::string* error);

    // Gives the readings of a log whose session is not stored (a session id that names no
    // session, or none) that session, and marks them to be forwarded again: how many; -1 with
    // *error on a failed write.
    int joinReadingsToSession(const std::string& logPath, const std::string& sessionUuid, std::string* error);

    // What the store keeps of the reading stored for a log line beyond the line: its coupon's
    // start and end and its judgement's findings (keptOfReading); nothing when there is no such
    // reading or it has neither (one imported from a log).
    // Also who measured it and under what, the calibration's kind and time and the
    // verification's time and outcome read from their records (describeTrace).
    std::optional<CouponMarks> couponOfLine(const std::string& logPath, int logLine, std::string* error);

    // Fills in the kind and time of the calibration and the time and outcome of the verification
    // a reading names, from their records; left empty when the store has none (yet).
    void describeTrace(ReadingTrace* trace, std::string* error);

    // Listings, in the order stored.
    std::vector<StoredSession> sessions(std::string* error);
    std::vector<ReadingRow> readings(const ReadingFilter& filter, std::string* error);
    // The voids whose readings the filter takes (its verdict aside), in the order stored.
    std::vector<VoidRow> voids(const ReadingFilter& filter, std::string* error);
    // The readings the filter takes, voided ones left out, by coupon label and then in time
    // order, as the statistics take them; nothing (with *error) when the store could not be read.
    std::optional<std::vector<StatSample>> statSamples(const ReadingFilter& filter, std::string* error);

    // Forwarding: up to limit records of each kind that wait for the server, oldest first; and
    // marking records sent. A record is marked only after the server has it.
    PendingRecords pending(int limit, std::string* error);
    bool markForwarded(const PendingRecords& sent, std::string* error);
    // How many records of any kind wait for the server.
    int64_t pendingCount(std::string* error);

    // How long a write waits for another program's write lock before it fails (5 s when opened).
    void setBusyTimeout(std::chrono::milliseconds wait);
    // Whether the last failed write failed only because another program held the store's write
    // lock beyond that wait: the record can be written later.
    bool lastWriteBusy();
    // What is wrong with the store's files as this connection sees them (ResultsStore opened
    // one file; is it still the one at its name, and its write-ahead log sound?), checked
    // without SQLite's help: see storeFileFault. Empty when nothing is. A damaged log is then
    // never copied into the file by this connection.
    std::string checkFile();

    // Runs SQL text without values on the store's connection, under its lock: for tests and
    // measurements only (a tiny max_page_count for a full disk, BEGIN and COMMIT around a bulk
    // load, whose adds then become savepoints of it).
    bool execForTesting(const std::string& sql, std::string* error);

private:
    ResultsStore(sqlite3* db, std::filesystem::path path);
    // The prepared statement for sql, kept for the next call, reset and ready for values.
    SqliteStatement* statement(const std::string& sql, std::string* error);
    void describeTraceLocked(ReadingTrace* trace, std::string* error);
    // Stores a record of a table whose ids are random, in a transaction of its own; conflict, when
    // given, takes the place of "ON CONFLICT (uuid) DO NOTHING".
    template <class R>
    bool addRandomId(const char* table, const char* what, const std::vector<RecordField<R>>& fields, R& rec,
                     const char* conflict, std::string* error);
    // The record the query (with one text bound when not empty) finds first, if any.
    template <class R>
    std::optional<R> lastOf(const std::string& sql, const std::vector<RecordField<R>>& fields, const std::string& bound,
                            const char* what, std::string* error);
    // "results.sqlite: what failed: why".
    bool fail(const std::string& what, const std::string& why, std::string* error);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::map<std::string, std::unique_ptr<SqliteStatement>> statements_;
    std::unique_ptr<WalCheckpointer> checkpointer_;
    std::optional<std::pair<unsigned long, unsigned long>> identity_;   // device and inode, while open
    std::optional<std::pair<unsigned long, unsigned long>> walIdentity_;   // its write-ahead log's
    bool lastBusy_ = false;       // the last failure was a busy store
};

// The coupon marks and findings of a session log's readings (its path as the store keeps it,
// relative to the working directory), for the reports; the store must outlive the lookup.
CouponLookup couponLookup(ResultsStore& store, const std::string& logPath);

// A stored reading's coupon marks (when its coupon is known: end above start), findings (when
// it has its validity and decision rule) and who measured it on what (when it names an operator
// or a verification; the calibration's and verification's details are the store's to add);
// nothing when it has none of them.
std::optional<CouponMarks> keptOfReading(const StoredReading& r);

// This machine's host name, as records name their bench; "" when it has none.
std::string benchHostName();

// A new random UUID (version 4), lower case.
std::string newUuid();

}  // namespace kelvaro
