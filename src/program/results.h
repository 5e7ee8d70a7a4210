// The results store as the program keeps it: every session, logged reading, calibration and
// void goes to "results.sqlite" in the working directory after the files that are its record
// (the log line, the picture, the CSV), written by a thread of its own so that a busy store
// never holds up the window or the tick; with a results server named, a thread forwards them.
// A store that cannot be opened or written never costs a log line: the message log (and the
// control socket's error queue) says where readings are not going, and the operator keeps testing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "files/session_report.h"
#include "session/results.h"

namespace kelvaro {

struct Program;
struct VoidEntry;

// Opens the store (at start-up, after the preferences) and starts its writer, and forwarding
// when a server is named. A store refused is said in the message log and on the control
// socket's error queue; the program goes on without it.
void openResults(Program& p);
// Writes what waits and closes the store, its writer and the forwarding.
void closeResults(Program& p);

// Each keeps one record: handed to the writer, never waited for. A record not stored is said
// in the message log and on the control socket's error queue (2301). A session's start also
// checks the store: one deleted, replaced or damaged since is said and opened again, and one
// refused before is tried again.
void storeSession(Program& p);
void storeCalibration(Program& p, bool external, int channel, bool done);
void storeVoid(Program& p, const VoidEntry& v);
// The last external calibration this bench did with this model, when the store keeps all it
// measured and it is younger than `maxAgeSeconds`; nothing otherwise (or with no store).
std::optional<StoredCalibration> keptExternalCalibration(Program& p, int64_t maxAgeSeconds);

// Waits until every record kept so far is in the store (true), or until the store, tried
// again, was found busy (another program holds it) or timeout (false).
bool settleStore(Program& p, std::chrono::milliseconds timeout);
// What a reader that must see the latest records waits for the writer at most.
inline constexpr std::chrono::milliseconds kStoreReadWait{1000};
// Records not yet in the store (waiting for a busy store); 0 without one.
size_t recordsWaiting(Program& p);

// The coupon marks of a session log's readings for the PDF report, the latest included: from
// the writer while a reading waits for it, else from the store. None without a store.
CouponLookup storeCoupons(Program& p, const std::string& logPath);

// The store's and the server's failures not yet taken, oldest first (for SYST:ERR?).
std::vector<CapturedMessage> takeResultsErrors(Program& p);

// The tick: once records that waited for a busy store are in, the statistics window reads again.
void noticeRecordsStored(Program& p);

// The ISO 8601 time of a local date and time with its UTC offset.
std::string isoNow(Program& p);

}  // namespace kelvaro
