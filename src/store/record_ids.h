// Record ids made from what a record's files hold, so the same reading, session or void gets the
// same id in every store and on every bench that stores it: a log imported into a new local store
// gives each reading the id it had when it was logged, and the server, which keeps an id once,
// keeps the reading once. Name-based UUIDs (version 5, SHA-1) in the program's own namespace.
#pragma once

#include <string>
#include <string_view>

#include "store/records.h"

namespace kelvaro {

// The version 5 UUID of a name in Kelvaro's namespace, lower case.
std::string nameUuid(std::string_view name);

// Whether an id is a name-based one (stores written before ids were derived hold random ones).
bool isNameUuid(std::string_view uuid);

// A reading: its bench, its log, its line in the log and the line's time stamp.
std::string readingUuid(const std::string& host, const std::string& logPath, int logLine, const std::string& timestamp);

// A session: its bench, its log, its kind and its texts (a quick session's ID is its folder).
std::string sessionUuid(const StoredSession& s);

// A void: its reading's id when known, else its bench, log and line.
std::string voidUuid(const StoredVoid& v);

// The SHA-1 digest of bytes (FIPS 180-4), for the ids above.
std::string sha1(std::string_view bytes);

}  // namespace kelvaro
