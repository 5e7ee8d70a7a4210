// Listings of the store as CSV or JSON, for the command-line tool.
#pragma once

#include <ostream>
#include <vector>

#include "store/records.h"

namespace kelvaro {

// One header line and a line per record; texts quoted where they hold a comma, quote or line break.
void writeSessionsCsv(std::ostream& out, const std::vector<StoredSession>& sessions);
void writeReadingsCsv(std::ostream& out, const std::vector<ReadingRow>& rows);
// A JSON array of objects, one per record, keys as the CSV header names them.
void writeSessionsJson(std::ostream& out, const std::vector<StoredSession>& sessions);
void writeReadingsJson(std::ostream& out, const std::vector<ReadingRow>& rows);
void writeVoidsCsv(std::ostream& out, const std::vector<VoidRow>& rows);
void writeVoidsJson(std::ostream& out, const std::vector<VoidRow>& rows);

}  // namespace kelvaro
