// Writes records to the local results store on a thread of its own, in the order they are
// given, so the thread that logs a reading (the GUI thread, the tick) never waits for the store.
// A store another program holds locked (the sqlite3 shell inside a transaction, a long import)
// keeps the records waiting in memory, in order, until it is free; they are written then, none
// lost. After each write the store's files are checked: a store deleted, replaced or damaged
// under the program is said (its records are not in the file at its name), and nothing more is
// written to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "files/session_report.h"
#include "store/records.h"

namespace kelvaro {

class ResultsStore;

using StoreRecord = std::variant<StoredSession, StoredReading, StoredCalibration, StoredVoid, StoredVerification,
                                 StoredOverride, StoredAudit>;

class StoreWriter {
public:
    // A record not stored (code kNotStored), a busy store's wait said once it has lasted, and
    // its end (code 0). Called on the writer's thread, never under its lock.
    using Report = std::function<void(int code, const std::string& message)>;
    // A record is in the store; waited: it had waited for a busy store. The writer's thread.
    using Stored = std::function<void(bool waited)>;

    struct Timing {
        std::chrono::milliseconds attempt{100};   // one try's wait for a busy store's lock
        std::chrono::milliseconds notice{1000};   // a wait this long is said
        std::chrono::milliseconds atStop{2000};   // at the end, a busy store is waited for this long
    };

    // Takes the store (a connection of the writer's own) and starts the thread.
    StoreWriter(std::unique_ptr<ResultsStore> store, Report report, Stored stored, Timing timing);
    // Writes what waits; a store still busy after timing.atStop is given up on, and the records
    // left are said (the session logs keep them: `kelvaro-results import` takes them in).
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Any thread: queues the record and returns at once.
    void add(StoreRecord record);

    // Waits until every record added before the call is written (or said not stored): true; or
    // until the store, tried again after the call, was found busy, or timeout: false.
    bool settle(std::chrono::milliseconds timeout);

    // Records not yet written (the one being written included).
    size_t waiting() const;
    // Why nothing more is written to the store (deleted, replaced, damaged); empty while it is sound.
    std::string fault() const;

    // The coupon marks and findings of a reading that still waits, by its log and line, as
    // keptOfReading gives them; nothing when none waits or it has neither.
    std::optional<CouponMarks> waitingCoupon(const std::string& logPath, int logLine) const;

    static constexpr int kNotStored = 2301;

private:
    enum class Outcome { Stored, Failed, Busy };
    Outcome write(StoreRecord& record, std::string* error);
    void run();

    std::unique_ptr<ResultsStore> store_;   // the writer's thread only
    Report report_;
    Stored stored_;
    Timing timing_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<StoreRecord> queue_;         // the front is the one being written
    uint64_t added_ = 0, done_ = 0, attempts_ = 0;
    bool blocked_ = false;                  // the last try found the store busy
    bool stopping_ = false;
    std::string fault_;
    std::thread thread_;                    // last: starts once the rest is made
};

}  // namespace kelvaro
