// A session's files on disk (their paths are files/session_paths.h's): its log's header, and
// what is left of a session that logged nothing.
#pragma once

#include <filesystem>
#include <string>

#include "files/safe_file.h"
#include "files/session_paths.h"

namespace kelvaro {

// Removes a directory when it is empty; one that is not there is gone already.
bool removeEmptyDir(const std::filesystem::path& dir);

enum class HeaderResult { Written, NotCreated, NotWritten, NotClosed };

// A new log at path with its header line. A log whose header did not get there whole is
// removed, so it neither holds a broken first line nor blocks its name.
HeaderResult writeHeader(const std::string& path, const char* header, const FileFaults& faults);

// Whether the log holds more than its header: a line whose close failed is in it, though not
// counted, and must not be thrown away with an "empty" log.
bool logHoldsReadings(const std::string& path);

// Whether a directory holds a file of its own (subdirectories not counted); true when it
// cannot be read, so that nothing is removed on a guess.
bool holdsFiles(const std::filesystem::path& dir);

}  // namespace kelvaro
