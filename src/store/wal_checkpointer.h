// Copies the store's write-ahead log back into its database file on a thread of its own, so a
// reading's write never waits for the file to be written and synced (SQLite would otherwise do
// it on the writing thread, every thousand pages: several milliseconds now and then).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace kelvaro {

class WalCheckpointer {
public:
    // Opens a connection of its own to the database at path; does nothing when it cannot.
    explicit WalCheckpointer(const std::string& path);
    // Stops the thread; the log's rest is copied when the last connection closes.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // A transaction was committed: the log is copied after a batch of them, or a moment later.
    void committed();

private:
    void run();
    std::string wal_;             // the write-ahead log's path
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    int commits_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kelvaro
