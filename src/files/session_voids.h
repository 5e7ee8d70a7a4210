// The voids file beside a session log ("B_log.csv" has "B_voids.csv"): the readings the
// operator took back, each with its reason. The log itself is never changed; the report reads
// both and marks the page of each voided reading.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

// The header line of a new voids file, line end included.
inline constexpr char kVoidsHeader[] = "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n";

// One void: when it was made (as the log writes time stamps), the voided reading's line in the
// log (the header is line 1), its coupon label or serial and its time stamp, and the reason.
struct VoidEntry {
    std::string timestamp;
    int line = 0;
    std::string reading;
    std::string readingTimestamp;
    std::string reason;
};

// The voids file beside a board's log; nothing when the name is not a log's.
std::optional<std::string> voidsPathOf(std::string_view logPath);

// The line a void adds, line end included: the texts quoted, a double quote inside doubled, a
// control character (a line break) made a space, so the line stays one CSV line; a text a
// spreadsheet would run as a formula is led by a single quote (the reasons read back without it).
std::string formatVoidLine(const VoidEntry& v);

// The reasons of a voids file's text by log line, its header passed over; lines that do not
// read as a void are passed over too. A line voided twice keeps its first reason.
std::map<int, std::string> parseVoids(std::string_view text);

// The voids file of a log read from disk: empty when there is none or it does not read.
std::map<int, std::string> readVoids(const std::string& logPath);

}  // namespace kelvaro
