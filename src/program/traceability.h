// The bench's traceability as the running program keeps it: when verification on a standard and
// external calibration fall due (TraceStatus, fed at start from the store and by every
// calibration and verification since), the one status line on the main panel that says so (kept
// current by the tick, which allocates nothing while it says the same), CAL:STAT?'s JSON, and
// LOG's lockout: with the preference on, an overdue or failed verification refuses LOG on every
// path (message 2120) but for the readings a supervisor's override allows.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <filesystem>

#include "base/clock.h"
#include "files/supervisor_file.h"
#include "program/trace_status.h"
#include "store/records.h"

namespace kelvaro {

struct Program;

// LOG refused by the lockout.
inline constexpr int kLogLocked = 2120;

struct Traceability {
    explicit Traceability(Clock& clock) : status(clock, DuePreferences{}) {}
    TraceStatus status;
    std::mutex lineMutex;
    std::optional<DueKey> shown;              // under lineMutex: what the status line shows
    // GUI thread: the supervisor's override in force, its readings used kept up to date.
    std::optional<StoredOverride> override;
    // The supervisors' file and who alone may write it (tests name their own).
    std::filesystem::path supervisorsPath = supervisorFilePath();
    uid_t supervisorsOwner = kRootUid;
};

// At start, after the store is open: the last verification the store holds is the one in
// force (its time and outcome), and the status line shows.
void traceAtStart(Program& p);

// Any thread: shows the status line when what it depends on changed since it was last shown
// (force: always). Allocates nothing when nothing changed.
void showTraceStatus(Program& p, bool force = false);

// CAL:STAT?: the status line as JSON.
std::string traceStatusJson(Program& p);

// GUI thread, a LOG pressed: whether the lockout refuses it now. Refused: message 2120 says why
// and what to do, and true. The window (no remote command running) first offers the
// supervisor's override, when `offerOverride`.
bool logLockedOut(Program& p, bool offerOverride);

// GUI thread: a reading the supervisor's override allowed was logged: its record's readings used
// goes to the store again.
void overrideReadingUsed(Program& p, const LogPermit& permit);

// The probe or the cable was changed: the verification is due at once.
void probeOrCableChanged(Program& p);

}  // namespace kelvaro
