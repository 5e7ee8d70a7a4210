// The results store under faults, as the running program meets them through its control
// socket: a store locked by another program (the real sqlite3 shell) holds no LOG up and loses
// no reading; a store deleted or replaced mid-session is said on the error queue and opened
// again at the next session; a store refused at start is on the error queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/remote_control.h"
#include "program/results.h"
#include "sim_bench.h"
#include "sqlite_shell.h"
#include "store/results_store.h"
#include "store/results_tool.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ResultsFaultsTest : test::OperatedBench {
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
    }
    void TearDown() override
    {
        remote.shutDown();
        OperatedBench::TearDown();
    }
    std::string ask(const std::string& line)
    {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        remote.serve();
        return answer.value_or("<no answer>");
    }
    // The error queue, emptied.
    std::vector<std::string> errors()
    {
        std::vector<std::string> all;
        for (std::string e = ask("SYST:ERR?"); e != "0,\"No error\""; e = ask("SYST:ERR?")) all.push_back(e);
        return all;
    }
    std::string logLine(const std::string& serial)
    {
        EXPECT_EQ(ask("SESS:SER " + serial), "OK");
        return ask("LOG");
    }
    std::vector<std::string> storedSerials()
    {
        EXPECT_TRUE(settleStore(p.results, 60s));
        std::string error;
        auto store = ResultsStore::open(p.workDir / kResultsFile, &error);
        EXPECT_TRUE(store) << error;
        std::vector<std::string> serials;
        if (store)
            for (const ReadingRow& row : store->readings({}, &error)) serials.push_back(row.reading.serial);
        return serials;
    }
};

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With another program holding the store's write lock, each LOG answers its line at once (the
// store's own wait was 5 s a LOG); the readings wait and are all stored once the lock goes. What
// must see them meanwhile says they wait instead of leaving them out.
TEST_F(ResultsFaultsTest, ALockedStoreHoldsNoLogUpAndLosesNoReading)
{
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    ASSERT_EQ(logLine("SN-1").rfind("\"SN-1\",", 0), 0u);
    ASSERT_TRUE(settleStore(p.results, 60s));
    test::SqliteShellLock shell(p.workDir / kResultsFile);
    ASSERT_TRUE(shell.held()) << shell.error();

    for (const char* serial : {"SN-2", "SN-3", "SN-4"}) {
        std::string line;
        const double took = secondsOf([&] { line = logLine(serial); });
        std::printf("LOG %s with the store locked: %.3f s\n", serial, took);
        EXPECT_EQ(line.rfind(std::string("\"") + serial + "\",", 0), 0u) << line;
        EXPECT_LT(took, 2.0);
    }
    EXPECT_EQ(recordsWaiting(p.results), 3u);
    const std::string waiting = ask("STAT?");
    EXPECT_EQ(waiting, "ERR 2316 Results store: 3 records wait to be stored: results.sqlite is busy (another program "
                       "holds it)");

    shell.release();
    EXPECT_EQ(storedSerials(), (std::vector<std::string>{"SN-1", "SN-2", "SN-3", "SN-4"}));
    const std::string stats = ask("STAT?");
    EXPECT_NE(stats.find("\"count\":4,"), std::string::npos) << stats;
}

// A store deleted, or replaced by a folder, mid-session: the next LOG still answers its line,
// and the error queue (and the message log) says the reading is not in the store and why. The
// next session opens the store again: a deleted one is made anew and takes the readings, and
// `kelvaro-results import` brings the lost ones back from the session logs; a folder is named.
TEST_F(ResultsFaultsTest, AStoreDeletedOrReplacedMidSessionIsSaidAndOpenedAgain)
{
    struct Case {
        const char* name;
        bool folder;
    };
    const fs::path store = p.workDir / kResultsFile;
    int minute = 0;
    // Each session in a minute of its own: a quick session's folder is named by its start.
    auto nextMinute = [&] { b.clock.setDateTime({2026, 12, 14, 10, ++minute, 0}); };
    for (const Case& c : {Case{"deleted", false}, Case{"replaced by a folder", true}}) {
        SCOPED_TRACE(c.name);
        nextMinute();
        ASSERT_EQ(ask("SESS:QUICK"), "OK");
        logLine("SN-1");
        ASSERT_TRUE(settleStore(p.results, 60s));
        errors();
        p.ui.setText(PANEL, PANEL_MESSAGE, "");

        fs::remove(store);
        if (c.folder) fs::create_directory(store);
        const std::string how = c.folder ? "replaced by a folder" : "deleted or moved";
        EXPECT_EQ(logLine("SN-2").rfind("\"SN-2\",", 0), 0u);
        const std::string notStored =
            "Results store: the reading not stored: results.sqlite was " + how + " while in use. The session log keeps it.";
        EXPECT_EQ(errors(), (std::vector<std::string>{"2301,\"" + notStored + "\""}));
        EXPECT_NE(b.log().find("> ERROR #2301: " + notStored + "\n"), std::string::npos) << b.log();

        // The next session: it starts (the store is apart from it) and the store is opened again.
        ASSERT_NE(ask("SESS:END").rfind("ERR", 0), 0u);
        nextMinute();
        EXPECT_EQ(ask("SESS:QUICK"), "OK");
        const std::vector<std::string> said = errors();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said[0], "2301,\"Results store: results.sqlite was " + how +
                               " while in use: it is opened again. Readings logged meanwhile are not in it: "
                               "kelvaro-results import takes them in from the session logs.\"");
        if (c.folder) {
            ASSERT_EQ(said.size(), 2u);
            EXPECT_EQ(said[1].rfind("2300,\"" + store.string() + ": not a regular file. Readings are not going to the "
                                    "results store", 0), 0u) << said[1];
            EXPECT_FALSE(p.results.store);
            ASSERT_NE(ask("SESS:END").rfind("ERR", 0), 0u);
            fs::remove(store);
            continue;
        }
        EXPECT_EQ(said.size(), 1u);
        logLine("SN-3");
        EXPECT_EQ(storedSerials(), (std::vector<std::string>{"SN-3"}));
        std::ostringstream out, err;
        EXPECT_EQ(runResultsTool({"import"}, out, err), 0) << err.str();
        std::vector<std::string> all = storedSerials();
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));
        ASSERT_NE(ask("SESS:END").rfind("ERR", 0), 0u);
    }
}

// A results file that is not a database: refused at start, and said on the error queue too.
struct JunkStore {
    JunkStore() { std::ofstream(kResultsFile) << "not a database\n"; }   // before the program starts
};
struct RefusedAtStartTest : JunkStore, ResultsFaultsTest {};

TEST_F(RefusedAtStartTest, AStoreRefusedAtStartIsOnTheErrorQueue)
{
    const std::vector<std::string> said = errors();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "2300,\"" + (p.workDir / kResultsFile).string() +
                           ": not a SQLite database. Readings are not going to the results store (nor to a results "
                           "server); the session logs keep them.\"");
}

}  // namespace
}  // namespace kelvaro
