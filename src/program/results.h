// The results store as the program keeps it: every session, logged reading, calibration and
// void goes to "results.sqlite" in the working directory after the files that are its record
// (the log line, the picture, the CSV); with a results server named, a thread forwards them.
// A store that cannot be opened or written never costs a log line: the message log says where
// readings are not going, and the operator keeps testing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/forwarder.h"
#include "store/records.h"
#include "store/results_store.h"

namespace kelvaro {

struct Program;
struct ReportReading;
struct VoidEntry;

inline constexpr char kResultsFile[] = "results.sqlite";

struct Results {
    std::string serverUrl;        // --results, else "results" in kelvaro.ini; empty: none
    std::string link;             // the link as the window title names it
    std::string host;             // this bench's host name, read once at start
    std::unique_ptr<ResultsStore> store;    // null when it could not be opened
    std::string sessionUuid;      // the running session's record, made from its log as it starts
    std::optional<StoredSession> unstoredSession;   // the running session's, while it could not be stored
    std::mutex mutex;             // guards lastCalIso: calibrations run on the tick's thread
    std::string lastCalIso;       // the time of the last calibration this run
    std::unique_ptr<Forwarder> forwarder;   // last, so it stops first
};

// Opens the store (at start-up, after the preferences) and starts forwarding when a server is
// named. A store refused is said in the message log; the program goes on without it.
void openResults(Program& p);

// Each keeps one record; a failed write is said in the message log. A session that could not be
// stored as it started is stored with its next record (a busy store); its readings name it all
// the same, and an import of its log stores it too.
void storeSession(Program& p);
void storeReading(Program& p, const ReportReading& r, const std::string& csvPath);
void storeCalibration(Program& p, bool external, int channel, bool done);
void storeVoid(Program& p, const VoidEntry& v);

// The ISO 8601 time of a local date and time with its UTC offset.
std::string isoNow(Program& p);

}  // namespace kelvaro
