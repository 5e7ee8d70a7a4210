// Taking the session logs already on disk into the store, so a bench's history joins it: every
// "sessions/*/*_log.csv" under the working directory, read as the report reads it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "files/session_log.h"
#include "store/records.h"

namespace kelvaro {

class ResultsStore;

struct ImportResult {
    int logs = 0;              // logs read
    int added = 0;             // readings new to the store
    int known = 0;             // readings the store already had (same log and line)
    int unreadable = 0;        // lines that do not read as a reading (a value not a finite number...)
    int joined = 0;            // stored readings given their session, which was not stored
    std::vector<std::string> problems;   // a log or line that did not read, named
};

// Imports every session log under workDir/sessions, with host as the bench. The readings keep
// what the log holds, and their CSV's path when it is there; what the log does not hold (the
// settings, the instrument) is absent. A line that does not read is named, counted and passed
// over, and the import goes on with the lines and logs after it; a failed write to the store
// ends it. Their ISO time is read from the log's time stamp in this machine's time zone. Each
// record's uuid is made from the log as the program makes it when it stores the record itself,
// so a log imported into a new store gives the ids it had. A stored reading whose session is not
// stored is given the log's session. Importing twice adds nothing the second time.
ImportResult importSessionLogs(ResultsStore& store, const std::filesystem::path& workDir, const std::string& host);

// A reading with what its log line holds: the coupon or serial, the time stamp and verdict, the
// values (at the decimals the line writes them), differential or not, trace and space, and the
// picture's path (empty when the line says "NULL": none written); the rest left empty or absent.
StoredReading storedFromLog(const ReportReading& r);

}  // namespace kelvaro
