// Recording a reading in the running session: its picture and its line in the session log, its
// trace as a CSV in the session's "readings" directory, and its record for the results store.
// The recorder writes files and hands records on; it shows nothing. What happened comes back as
// the messages to say, in order, and the program says them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_text.h"
#include "files/safe_file.h"
#include "files/session_log.h"
#include "measure/reading.h"

namespace kelvaro {

struct Results;

// Where the running session's files are: paths relative to the working directory, as the
// session keeps them.
struct SessionPlace {
    std::filesystem::path workDir;
    std::string logPath;
    std::string readingBase;       // "<session>/readings/<board ID>_<time stamp>-<reading>", the files' stem
    bool defined = false;          // a defined session's log and codes; else a quick one's
    int logLines = 0;              // lines in the log so far, its header included
    std::string model;             // the instrument's, for the record
    std::string operatorBadge;     // who measured; empty when no operator is given
};

// What a recording did. result: 1 logged; -1 the log did not open (2111); -2 / -4 the line not
// written (2112 / 2114, defined / quick session); -3 / -5 the log not closed (2113 / 2115).
struct Recorded {
    int result = 0;
    std::vector<CapturedMessage> said;   // for the message log, in order
    bool lineWritten = false;            // the log holds one more line
    std::string imagePath = "NULL";      // as the line names the picture: "NULL" when none was written
    std::string csvPath;                 // empty when the CSV was not written
};

class ReadingRecorder {
public:
    ReadingRecorder(SessionPlace place, const FileFaults& faults) : place_(std::move(place)), log_(faults), faults_(faults) {}

    // Opens the session's log for the line; false (said in *out) when it does not open, and
    // nothing is recorded.
    bool open(Recorded* out);

    // Records the reading: the picture (png, as drawn; nothing written when empty), then the
    // line naming it (line: the reading as its log line holds it, with the coupon or serial and
    // the session's texts), the CSV of the reading's trace, and, after the files that are its
    // record, the store's record. results may be null: no store.
    Recorded record(const Reading& reading, ReportReading line, std::string_view png, Results* results);

private:
    SessionPlace place_;
    LogFile log_;
    const FileFaults& faults_;
};

// Writes a reading's trace as a CSV ("in,Ohm" then x,y at three decimals). 1 written; -1 not
// created, -2 the header or -3 a point not written, -4 not closed.
int writeReadingCsv(const std::string& path, const Reading& reading, const FileFaults& faults);

}  // namespace kelvaro
