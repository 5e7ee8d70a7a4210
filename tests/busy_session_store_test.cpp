// A session started while another program (the sqlite3 shell) holds the results store's write
// lock: the session starts at once, its readings name it, and the session's record and its
// readings wait and are stored together once the store is free; nothing is left for an import.
#include <gtest/gtest.h>

#include <chrono>

#include "program/remote_control.h"
#include "program/results.h"
#include "sim_bench.h"
#include "sqlite_shell.h"
#include "store/log_import.h"
#include "store/record_ids.h"

namespace kelvaro {
namespace {

struct BusySessionStoreTest : test::OperatedBench {
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
        ASSERT_TRUE(p.results.store);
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
};

TEST_F(BusySessionStoreTest, TheSessionStartsAndIsStoredWithItsReadingsOnceTheStoreIsFree)
{
    using namespace std::chrono_literals;
    test::Watchdog dog("a session on a busy store");
    test::SqliteShellLock lock(p.workDir / kResultsFile);
    ASSERT_TRUE(lock.held()) << lock.error();

    EXPECT_EQ(ask("SESS:QUICK"), "OK");
    ASSERT_EQ(p.state.session.active, SessionKind::Quick);
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"");
    const std::string sessionUuid = p.results.sessionUuid;
    ASSERT_FALSE(sessionUuid.empty());
    // What reads the store says the session waits instead of leaving it out.
    EXPECT_EQ(ask("STAT?"),
              "ERR 2316 Results store: 1 record waits to be stored: results.sqlite is busy (another program holds it)");

    scan("SN-1");
    EXPECT_EQ(p.state.session.readingCount, 1);
    EXPECT_EQ(recordsWaiting(p.results), 2u);

    lock.release();
    scan("SN-2");
    ASSERT_TRUE(settleStore(p.results, 60s));
    EXPECT_EQ(b.log().find("ERROR"), std::string::npos) << b.log();
    std::string error;
    const std::vector<ReadingRow> rows = p.results.store->readings({}, &error);
    ASSERT_EQ(rows.size(), 2u) << error;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].reading.serial, i == 0 ? "SN-1" : "SN-2");
        EXPECT_EQ(rows[i].reading.sessionUuid, sessionUuid);
        EXPECT_EQ(rows[i].session.uuid, sessionUuid);
        EXPECT_EQ(rows[i].session.kind, "quick");
    }
    EXPECT_EQ(p.results.store->sessions(&error).size(), 1u);
    EXPECT_NE(ask("STAT?").find("\"count\":2,"), std::string::npos);

    // The session logs hold nothing the store lacks.
    const ImportResult imported = importSessionLogs(*p.results.store, p.workDir, p.results.host);
    EXPECT_EQ(imported.added, 0);
    EXPECT_EQ(imported.known, 2);
}

}  // namespace
}  // namespace kelvaro
