// Writing a whole file safely: the bytes go to a temporary file in the same directory, which is
// flushed to the disk and renamed over the final name only when every byte got there. A failure
// at any step leaves the previous file as it was and nothing half-written under its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

// Where a write is made to fail, for tests: the program holds one, all off.
struct FileFaults {
    bool create = false;        // the file cannot be created
    long writeLimit = -1;       // bytes a file can take before the disk is full; -1: no limit
    bool close = false;         // flushing or closing fails
    bool rename = false;        // renaming into place fails
    bool append = false;        // a line appended to a log does not get there
};

class SafeFile {
public:
    explicit SafeFile(const FileFaults& faults) : faults_(faults) {}
    ~SafeFile();                // an uncommitted file is thrown away
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Makes the temporary file beside path. False when it cannot be made.
    bool create(const std::string& path);
    // False when the bytes could not all be written; the file is then useless.
    bool write(std::string_view bytes);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes bytes over some already written, from offset on (an archive's header rewritten once
    // its entry's size is known): false when they would reach past what was written, or the
    // write failed; the file is then useless.
    bool overwrite(long offset, std::string_view bytes);
    // The bytes written so far.
    long size() const { return written_; }
    // Flushes, syncs, closes and renames into place. False when any of it failed: the
    // temporary file is removed and the final name untouched.
    bool commit();
    // Throws the temporary file away.
    void discard();

private:
    bool flushBuffer();

    const FileFaults& faults_;
    std::string path_, temp_;
    int fd_ = -1;
    long written_ = 0;
    bool failed_ = false;
    std::string buffer_;
};

// The file a whole-file write of path replaces, so that a symbolic link there stays a link and
// its file gets the new bytes: path itself when it is no link (or not there), else the file the
// link leads to, through every link on the way. Nothing, with *why ("it is a link to X, which
// is not there"), when the link leads nowhere or to something that is no regular file.
std::optional<std::filesystem::path> writeTarget(const std::filesystem::path& path, std::string* why);

// The process that made a temporary file of SafeFile's naming, ".NAME.tmp-PID-N", read from
// the file's name; nothing when the name is not of that form.
std::optional<long> temporaryOwner(std::string_view fileName);

// A session log, opened, written and closed within one operation, each step reporting on its
// own. Lines already in the log are never touched.
class LogFile {
public:
    explicit LogFile(const FileFaults& faults) : faults_(faults) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the log for appending. create makes a new log and fails when the name is taken,
    // so a header never lands in a log that already holds one.
    bool open(const std::string& path, bool create);
    // Appends the line and syncs it to the disk. A line that got there only in part is taken
    // back, so the log keeps whole lines only.
    bool append(std::string_view line);
    bool close();

private:
    const FileFaults& faults_;
    int fd_ = -1;
};

}  // namespace kelvaro
