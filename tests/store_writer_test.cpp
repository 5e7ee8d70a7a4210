// The store's writer: records handed to it are written on its thread in order. With the store
// locked by another program (the real sqlite3 shell inside a transaction) they wait, none lost,
// the wait is said once and its end once, and a reader can still find a waiting reading; a
// store deleted, replaced or damaged under it is said for each record and never written to
// again, and a damaged write-ahead log is never copied into the file.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sqlite_shell.h"
#include "store/results_store.h"
#include "store/store_writer.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

StoredReading reading(int line)
{
    StoredReading r;
    r.sessionUuid = "s";
    r.logPath = "sessions/W/W_log.csv";
    r.logLine = line;
    r.serial = "SN-" + std::to_string(line);
    r.timeIso = "2026-12-14T09:05:07+01:00";
    r.verdict = "PASS";
    r.couponStart = 1.5;
    r.couponEnd = 2.5 + line;
    return r;
}

std::unique_ptr<ResultsStore> openStore()
{
    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    EXPECT_TRUE(store) << error;
    return store;
}

// The lines of the readings in the store, as another connection reads them.
std::vector<int> storedLines()
{
    std::vector<int> lines;
    std::string error;
    for (const ReadingRow& row : openStore()->readings({}, &error)) lines.push_back(row.reading.logLine);
    EXPECT_EQ(error, "");
    return lines;
}

// SQLite's own check of the file, by a connection of its own.
std::string integrity(const char* path)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            result = sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

// What the writer said and stored, kept from its thread.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> said;
    int stored = 0, storedAfterWait = 0;

    std::vector<std::pair<int, std::string>> messages()
    {
        const std::lock_guard lock(mutex);
        return said;
    }
};

struct StoreWriterTest : testing::Test {
    Heard heard;
    std::unique_ptr<StoreWriter> writer;

    void start(StoreWriter::Timing timing = {20ms, 0ms, 2000ms})
    {
        writer = std::make_unique<StoreWriter>(
            openStore(),
            [this](int code, const std::string& text) {
                const std::lock_guard lock(heard.mutex);
                heard.said.emplace_back(code, text);
            },
            [this](bool waited) {
                const std::lock_guard lock(heard.mutex);
                ++heard.stored;
                if (waited) ++heard.storedAfterWait;
            },
            timing);
    }
};

TEST_F(StoreWriterTest, ALockedStoreKeepsTheRecordsInOrderUntilItIsFree)
{
    openStore();   // made, so the shell finds the tables
    start();
    writer->add(reading(2));
    ASSERT_TRUE(writer->settle(60s));
    test::SqliteShellLock shell("results.sqlite");
    ASSERT_TRUE(shell.held()) << shell.error();

    const auto before = std::chrono::steady_clock::now();
    for (int line = 3; line <= 5; ++line) writer->add(reading(line));
    const auto handed = std::chrono::steady_clock::now() - before;
    EXPECT_LT(handed, 50ms);   // never the store's wait
    // A reader that must see the latest is not held up for long: the writer tried, and found
    // the store busy.
    EXPECT_FALSE(writer->settle(60s));
    EXPECT_EQ(writer->waiting(), 3u);
    ASSERT_TRUE(writer->waitingCoupon("sessions/W/W_log.csv", 4));
    EXPECT_EQ(writer->waitingCoupon("sessions/W/W_log.csv", 4)->end, 6.5);
    EXPECT_FALSE(writer->waitingCoupon("sessions/W/W_log.csv", 2));   // stored: no longer waits
    EXPECT_EQ(storedLines(), (std::vector<int>{2}));
    ASSERT_EQ(heard.messages().size(), 1u);
    EXPECT_EQ(heard.messages()[0].first, StoreWriter::kNotStored);
    EXPECT_EQ(heard.messages()[0].second,
              "Results store: results.sqlite is locked by another program: 3 records wait and are stored when it is "
              "free.");

    shell.release();
    ASSERT_TRUE(writer->settle(60s));
    EXPECT_EQ(writer->waiting(), 0u);
    EXPECT_EQ(storedLines(), (std::vector<int>{2, 3, 4, 5}));
    ASSERT_EQ(heard.messages().size(), 2u);
    EXPECT_EQ(heard.messages()[1],
              (std::pair<int, std::string>{0, "Results store: results.sqlite is free again: 3 records that waited are "
                                              "stored."}));
    EXPECT_EQ(heard.stored, 4);
    EXPECT_EQ(heard.storedAfterWait, 3);
}

// At the end, a store still locked is waited for a while, then the records left are said.
TEST_F(StoreWriterTest, AStoreStillLockedAtTheEndIsGivenUpOnAndSaid)
{
    openStore();
    start({20ms, 10000ms, 100ms});
    test::SqliteShellLock shell("results.sqlite");
    ASSERT_TRUE(shell.held()) << shell.error();
    writer->add(reading(2));
    writer->add(reading(3));
    writer.reset();
    shell.release();
    ASSERT_EQ(heard.messages().size(), 1u);
    EXPECT_EQ(heard.messages()[0].second,
              "Results store: 2 records not stored: results.sqlite is still locked by another program. The session "
              "logs keep the readings: kelvaro-results import takes them in.");
    EXPECT_TRUE(storedLines().empty());
}

// Each fault made to the store's files while the writer has it open: the reading written after
// it is said not stored with the fault, and so is every later one, unwritten.
TEST_F(StoreWriterTest, AStoreDeletedReplacedOrDamagedUnderTheWriterIsSaid)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* why;
        bool sound;       // the file at the store's name is sound afterwards
    };
    auto zeroWal = [] {
        const auto size = fs::file_size("results.sqlite-wal");
        std::ofstream("results.sqlite-wal", std::ios::binary | std::ios::in | std::ios::out)
            << std::string(static_cast<size_t>(size), '\0');
    };
    const Case cases[] = {
        {"deleted", [] { fs::remove("results.sqlite"); }, "results.sqlite was deleted or moved while in use", false},
        {"a folder", [] { fs::remove("results.sqlite"); fs::create_directory("results.sqlite"); },
         "results.sqlite was replaced by a folder while in use", false},
        {"another store", [] {
             { ResultsStore::open("other.sqlite", nullptr); }
             fs::rename("other.sqlite", "results.sqlite");
         },
         "results.sqlite was replaced by another file while in use", true},
        {"log zeroed", zeroWal,
         "its write-ahead log results.sqlite-wal was zeroed or overwritten while in use (not a write-ahead log's "
         "header)", true},
        {"log emptied", [] { fs::resize_file("results.sqlite-wal", 0); },
         "its write-ahead log results.sqlite-wal was zeroed or overwritten while in use (not a write-ahead log's "
         "header)", true},
        {"log deleted", [] { fs::remove("results.sqlite-wal"); },
         "its write-ahead log results.sqlite-wal was deleted while in use", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"results.sqlite", "results.sqlite-wal", "results.sqlite-shm"}) fs::remove_all(f);
        heard.said.clear();
        start();
        writer->add(reading(2));
        ASSERT_TRUE(writer->settle(60s));
        EXPECT_EQ(writer->fault(), "");

        c.fault();
        writer->add(reading(3));
        writer->add(reading(4));
        ASSERT_TRUE(writer->settle(60s));
        EXPECT_EQ(writer->fault(), c.why);
        const std::string said = std::string("Results store: the reading not stored: ") + c.why +
                                 ". The session log keeps it.";
        EXPECT_EQ(heard.messages(), (std::vector<std::pair<int, std::string>>{{2301, said}, {2301, said}}));
        writer.reset();
        // A damaged log is never copied into the file: what the last checkpoint put there stays sound.
        if (c.sound) {
            EXPECT_EQ(integrity("results.sqlite"), "ok");
        }
    }
}

}  // namespace
}  // namespace kelvaro
