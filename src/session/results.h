// The results store as a session writes to it: the program's reads, the writer every record
// goes through (on its own thread and connection) and the forwarding to a results server, with
// what each record of this bench carries (host, link) and the running session's record. Made
// and opened by the program, which says its failures; the session room hands it its records.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "files/session_log.h"
#include "files/session_report.h"
#include "measure/reading.h"
#include "store/forwarder.h"
#include "store/records.h"
#include "store/results_store.h"
#include "store/store_writer.h"

namespace kelvaro {

inline constexpr char kResultsFile[] = "results.sqlite";

struct Results {
    std::string serverUrl;        // --results, else "results" in kelvaro.ini; empty: none
    std::string link;             // the link as the window title names it
    std::string host;             // this bench's host name, read once at start
    // The program's reads (statistics, reports); null when the store could not be opened. The
    // GUI thread's: the tick never touches it.
    std::unique_ptr<ResultsStore> store;
    std::string sessionUuid;      // the running session's record, made from its log as it starts
    std::string sessionLot;       // its Session ID when a defined session's (its lot); empty for a quick one
    std::mutex mutex;             // guards lastCalIso, the ids in force and errors
    std::string lastCalIso;       // the time of the last calibration this run
    // The records in force, for each reading to name (under mutex): the last calibration done of
    // each kind (an external one kept from before when in use), and the last verification.
    // The verification of a differential reading is the differential standard's, of a
    // single-ended one the single-ended standard's.
    std::string internalCalibrationId, externalCalibrationId, verificationIdDiff, verificationIdSe;
    // The store's and the server's failures (said off the GUI thread, or at start before the
    // control socket is up), for the control socket's error queue, oldest first.
    std::deque<CapturedMessage> errors;
    std::atomic<bool> storedAfterWait{false};   // records that waited for a busy store went in
    std::unique_ptr<Forwarder> forwarder;
    // Every write goes through it, on its own thread and connection; null with no store. Last,
    // so it stops first (it wakes the forwarder).
    std::unique_ptr<StoreWriter> writer;
};

// Writes what waits and closes the store, its writer and the forwarding.
void closeResults(Results& results);

// Waits until every record kept so far is in the store (true), or until the store, tried
// again, was found busy (another program holds it) or timeout (false).
bool settleStore(Results& results, std::chrono::milliseconds timeout);
// What a reader that must see the latest records waits for the writer at most.
inline constexpr std::chrono::milliseconds kStoreReadWait{1000};
// Records not yet in the store (waiting for a busy store); 0 without one.
size_t recordsWaiting(const Results& results);

// The coupon marks of a session log's readings for the PDF report, the latest included: from
// the writer while a reading waits for it, else from the store. None without a store.
CouponLookup storeCoupons(Results& results, const std::string& logPath);

// The store's and the server's failures not yet taken, oldest first (for SYST:ERR?).
std::vector<CapturedMessage> takeResultsErrors(Results& results);

// The last external calibration this bench did with this model, when the store keeps all it
// measured and it is no older than `maxAgeSeconds` at nowIso; nothing otherwise (or with no store).
std::optional<StoredCalibration> keptExternalCalibration(Results& results, const std::string& model,
                                                         const std::string& nowIso, int64_t maxAgeSeconds);

// The time of the last calibration this run (ISO 8601), into a fixed buffer: read with every
// acquisition, which allocates nothing. Empty when none.
void copyLastCalibration(Results& results, std::span<char> out);

// The ids of the calibration (of the kind in use) and the verification (of the channel's
// standard) in force, into fixed buffers: read with every acquisition, which allocates nothing.
// Empty when none.
void copyRecordsInForce(Results& results, bool external, bool differential, std::span<char> calibration,
                        std::span<char> verification);

// The channel as the store names it: "DIFF", "CH1", "CH2"; "" for none.
std::string storedChannelName(int channel);

// A reading's record: what its log line holds (line), and from the reading its settings and
// time (the acquisition's, as the line stamps it: an import of the line gives the same).
StoredReading storedReading(const Reading& reading, const ReportReading& line);

}  // namespace kelvaro
