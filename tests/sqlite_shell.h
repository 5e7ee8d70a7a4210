// The real sqlite3 shell as another program on the results store: it holds the store's write
// lock (BEGIN IMMEDIATE) from its construction until release() or the end of its scope.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace kelvaro::test {

class SqliteShellLock {
public:
    // Starts `sqlite3 db` and has it begin a write transaction; held() tells whether it did
    // (the shell answered after BEGIN IMMEDIATE), error() why not.
    explicit SqliteShellLock(const std::filesystem::path& db);
    ~SqliteShellLock();
    SqliteShellLock(const SqliteShellLock&) = delete;
    SqliteShellLock& operator=(const SqliteShellLock&) = delete;

    bool held() const { return held_; }
    const std::string& error() const { return error_; }
    // Commits and quits, and waits for the shell to end: the lock is free when it returns.
    void release();

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool held_ = false;
    std::string error_;
};

}  // namespace kelvaro::test
