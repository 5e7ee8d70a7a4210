// A table dropped on the results server (a real PostgreSQL server) while the program forwards:
// the next pass connects again, which makes the table again, and forwards; no outage is said.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pg_server.h"
#include "program/remote_control.h"
#include "program/results.h"
#include "sim_bench.h"
#include "store/server_store.h"

namespace kelvaro {
namespace {

using namespace std::chrono_literals;

// The server is up and named in kelvaro.ini before the program starts.
struct ServerForTheBench {
    test::PgServer pg;
    bool started = false;
    std::string startError;
    ServerForTheBench()
    {
        started = pg.start(&startError);
        std::ofstream("kelvaro.ini") << "results = " << pg.url() << "\n";
    }
};

struct DroppedServerTableTest : ServerForTheBench, test::OperatedBench {
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        ASSERT_TRUE(started) << startError;
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
        ASSERT_TRUE(p.results.forwarder);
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
    void logLine(const std::string& serial)
    {
        ASSERT_EQ(ask("SESS:SER " + serial), "OK");
        ASSERT_EQ(ask("LOG").rfind("\"" + serial + "\",", 0), 0u);
    }
    void settle()
    {
        ASSERT_TRUE(settleStore(p.results, 60s));
        ASSERT_TRUE(p.results.forwarder->settle(60s));
    }
    std::vector<std::string> serverRows(const std::string& sql)
    {
        std::string error;
        std::vector<std::string> rows;
        for (const auto& row : pg.query(sql, {}, &error)) rows.push_back(row[0]);
        EXPECT_EQ(error, "");
        return rows;
    }
};

TEST_F(DroppedServerTableTest, ADroppedTableIsMadeAgainByTheNextPass)
{
    struct Case {
        const char* drop;
        const char* said;
    };
    const Case cases[] = {
        {"DROP TABLE readings", "table readings was missing and is made again"},
        {"DROP TABLE readings, sessions", "tables sessions, readings were missing and are made again"},
    };
    ASSERT_EQ(ask("SESS:QUICK"), "OK");
    logLine("SN-0");
    settle();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        std::string error;
        pg.query(c.drop, {}, &error);
        ASSERT_EQ(error, "");
        const std::string serial = "SN-" + std::to_string(++n);
        logLine(serial);
        settle();
        EXPECT_EQ(serverRows("SELECT serial FROM readings"), (std::vector<std::string>{serial}));
        const std::string log = b.log();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR #2302"), std::string::npos) << log;
        EXPECT_EQ(p.results.store->pendingCount(&error), 0);
    }
    EXPECT_EQ(serverRows("SELECT max(version)::text FROM kelvaro_schema"), (std::vector<std::string>{std::to_string(kServerSchemaVersion)}));
}

}  // namespace
}  // namespace kelvaro
