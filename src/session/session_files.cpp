/*
 * Creates a session log with its header and answers what a session left on disk. When unsure, the
 * directory checks answer so that files are kept.
 */
#include "session/session_files.h"

#include <cstdio>
#include <system_error>

namespace kelvaro {

namespace fs = std::filesystem;

bool removeEmptyDir(const fs::path& dir)
{
    std::error_code ec;
    // A missing directory sets no error and counts as removed; a non-empty one sets it.
    return fs::remove(dir, ec) || !ec;
}

HeaderResult writeHeader(const std::string& path, const char* header, const FileFaults& faults)
{
    LogFile log(faults);
    if (!log.open(path, true)) return HeaderResult::NotCreated;
    HeaderResult result = HeaderResult::Written;
    if (!log.append(header)) result = HeaderResult::NotWritten;
    // The close is tried even after a failed append, but the first failure is the one reported.
    if (!log.close() && result == HeaderResult::Written) result = HeaderResult::NotClosed;
    if (result != HeaderResult::Written) std::remove(path.c_str());
    return result;
}

bool logHoldsReadings(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    // One byte past the first newline is enough, even an unfinished line.
    const bool more = c == '\n' && std::fgetc(f) != EOF;
    std::fclose(f);
    return more;
}

bool holdsFiles(const fs::path& dir)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) return true;
    return static_cast<bool>(ec);
}

}  // namespace kelvaro
