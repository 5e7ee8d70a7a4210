#include "store/wal_checkpointer.h"

#include <sqlite3.h>

#include <chrono>

#include "store/store_file.h"

namespace kelvaro {

namespace {
constexpr int kCommitsPerCheckpoint = 64;
constexpr auto kQuietCheckpoint = std::chrono::seconds(2);   // after fewer commits, this long after
}  // namespace

WalCheckpointer::WalCheckpointer(const std::string& path) : wal_(path + "-wal")
{
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 5000);
    thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // A damaged write-ahead log is never copied into the file, not even by the last close.
    if (db_ != nullptr && !walHeaderFault(wal_).empty())
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
}

void WalCheckpointer::committed()
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        wake = ++commits_ >= kCommitsPerCheckpoint;
    }
    if (wake) changed_.notify_all();
}

void WalCheckpointer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait_for(lock, kQuietCheckpoint, [this] { return stopping_ || commits_ >= kCommitsPerCheckpoint; });
        if (stopping_) return;
        if (commits_ == 0) continue;
        commits_ = 0;
        lock.unlock();
        // Passive: it copies what no reader still needs and never holds a writer up. A log
        // zeroed or overwritten under the store would copy garbage over sound pages: it is left.
        if (walHeaderFault(wal_).empty())
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
}

}  // namespace kelvaro
