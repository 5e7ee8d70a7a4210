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

// Each keeps one record: handed to the writer, never waited for. A record not stored is said
// in the message log and on the control socket's error queue (2301). A session's start also
// checks the store: one deleted, replaced or damaged since is said and opened again, and one
// refused before is tried again.
void storeSession(Program& p);
void storeCalibration(Program& p, bool external, int channel, bool done);
void storeVoid(Program& p, const VoidEntry& v);
// One change of what readings depend on, in the running session, by the operator given.
void storeAudit(Program& p, const std::string& what, const std::string& oldValue, const std::string& newValue);

// The tick: once records that waited for a busy store are in, the statistics window reads again.
void noticeRecordsStored(Program& p);

}  // namespace kelvaro
