// A bench that forwards to a real PostgreSQL server: a quick session's readings arrive on the
// server in the order logged; the server goes down mid-session, the readings wait on the bench
// and the message log says so once; when it is back they all arrive, none twice.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pg_server.h"
#include "program/results.h"
#include "sim_bench.h"
#include "store/results_tool.h"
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

struct ResultsServerFlowTest : ServerForTheBench, test::OperatedBench {
    void SetUp() override
    {
        ASSERT_TRUE(started) << startError;
        OperatedBench::SetUp();
        ASSERT_TRUE(p.results.store);
        ASSERT_TRUE(p.results.forwarder);
        p.state.prefs.logFreshAcquisition = false;
    }
    void settle()
    {
        ASSERT_TRUE(settleStore(p.results, 60s));
        ASSERT_TRUE(p.results.forwarder->settle(60s));
    }
    std::vector<std::string> serverSerials()
    {
        std::string error;
        std::vector<std::string> serials;
        for (const auto& row : pg.query("SELECT serial FROM readings ORDER BY id", {}, &error)) serials.push_back(row[0]);
        EXPECT_EQ(error, "");
        return serials;
    }
    std::string scalar(const std::string& sql)
    {
        std::string error;
        const auto rows = pg.query(sql, {}, &error);
        EXPECT_EQ(error, "");
        return rows.empty() ? std::string() : rows[0][0];
    }
};

TEST_F(ResultsServerFlowTest, ReadingsWaitThroughAnOutageAndArriveInOrderOnce)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    for (const char* serial : {"SN-1", "SN-2", "SN-3"}) scan(serial);
    settle();
    EXPECT_EQ(serverSerials(), (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));

    std::string error;
    ASSERT_TRUE(pg.stop(&error)) << error;
    scan("SN-4");
    scan("SN-5");
    settle();
    const std::string log = p.ui.getText(PANEL, PANEL_MESSAGE);
    EXPECT_NE(log.find("> ERROR #2302: results server postgresql:///kelvaro"), std::string::npos) << log;
    EXPECT_NE(log.find("Readings wait on this bench and go when the server is back."), std::string::npos) << log;
    EXPECT_EQ(p.results.store->pendingCount(&error), 2);   // the two readings

    ASSERT_TRUE(pg.start(&error)) << error;
    scan("SN-6");
    settle();
    EXPECT_EQ(serverSerials(), (std::vector<std::string>{"SN-1", "SN-2", "SN-3", "SN-4", "SN-5", "SN-6"}));
    EXPECT_EQ(scalar("SELECT count(DISTINCT uuid) FROM readings"), "6");
    EXPECT_EQ(scalar("SELECT count(*) FROM sessions WHERE kind = 'quick'"), "1");
    EXPECT_EQ(p.results.store->pendingCount(&error), 0);
    const std::string after = p.ui.getText(PANEL, PANEL_MESSAGE);
    EXPECT_NE(after.find(" is back: "), std::string::npos) << after;
    // The outage was said once, not at every pass.
    EXPECT_EQ(after.find("ERROR #2302"), after.rfind("ERROR #2302")) << after;
    // Each reading on the server holds what the bench stored.
    std::vector<ReadingRow> local = p.results.store->readings({}, &error);
    ASSERT_EQ(local.size(), 6u);
    std::string first;
    {
        const auto rows = pg.query("SELECT uuid, log_path, log_line, verdict, average FROM readings ORDER BY id LIMIT 1",
                                   {}, &error);
        ASSERT_EQ(rows.size(), 1u) << error;
        EXPECT_EQ(rows[0][0], local[0].reading.uuid);
        EXPECT_EQ(rows[0][1], local[0].reading.logPath);
        EXPECT_EQ(rows[0][2], "2");
        EXPECT_EQ(rows[0][3], local[0].reading.verdict);
        EXPECT_NEAR(std::stod(rows[0][4]), local[0].reading.average, 1e-9);
    }
}

// The README's recovery: a store refused at start is moved aside, the logs imported into a new
// one and pushed. Every reading, the session and the void arrive once: the readings the server
// had keep what the bench stored (the imported copies lack the settings), the ones it never got
// come from the logs, and the void names its reading and bench.
TEST_F(ResultsServerFlowTest, RecoveryFromAStoreMovedAsideAddsNothingTwice)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    for (int i = 1; i <= 16; ++i) scan(("SN-" + std::to_string(i)).c_str());
    settle();
    EXPECT_EQ(scalar("SELECT count(*) FROM readings"), "16");
    std::string error;
    ASSERT_TRUE(pg.stop(&error)) << error;
    for (int i = 17; i <= 20; ++i) scan(("SN-" + std::to_string(i)).c_str());
    b.desktop.reasonAnswers = {std::string("probe slipped")};
    p.ui.menuSelected(MENUBAR_SESSION_VOID);
    settle();
    EXPECT_EQ(p.results.store->pendingCount(&error), 5);   // four readings and the void
    p.ui.commit(PANEL, PANEL_ENDSESSION);

    // The store is refused at the next start: moved aside; the next one is new.
    closeResults(p.results);
    std::filesystem::rename(p.workDir / kResultsFile, p.workDir / "results.sqlite.refused");
    ASSERT_TRUE(pg.start(&error)) << error;
    auto tool = [&](const std::string& command) {
        std::ostringstream out, err;
        EXPECT_EQ(runResultsTool({"--dir", p.workDir.string(), command}, out, err), 0) << err.str();
        return err.str();
    };
    EXPECT_EQ(tool("import"), "1 logs read, 20 readings added, 0 already stored\n");
    EXPECT_EQ(tool("push"), "22 records sent, 0 waiting\n");   // the session, 20 readings, the void

    EXPECT_EQ(scalar("SELECT count(*) || ',' || count(DISTINCT uuid) FROM readings"), "20,20");
    EXPECT_EQ(scalar("SELECT string_agg(serial, ',' ORDER BY log_line) FROM readings WHERE dielectric IS NULL"),
              "SN-17,SN-18,SN-19,SN-20");
    EXPECT_EQ(scalar("SELECT count(*) FROM readings WHERE dielectric IS NOT NULL AND averaging IS NOT NULL"
                     " AND channel = 'DIFF' AND program_version IS NOT NULL"),
              "16");
    EXPECT_EQ(scalar("SELECT count(*) || ',' || count(DISTINCT session_uuid) FROM sessions s"
                     " JOIN readings r ON r.session_uuid = s.uuid"),
              "20,1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sessions"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM voids v JOIN readings r ON r.uuid = v.reading_uuid AND r.host = v.host"
                     " WHERE r.serial = 'SN-20'"),
              "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM voids"), "1");
    // The same again, and the moved store's waiting records pushed as well: nothing more.
    EXPECT_EQ(tool("push"), "0 records sent, 0 waiting\n");
    auto refused = ResultsStore::open(p.workDir / "results.sqlite.refused", &error);
    ASSERT_TRUE(refused) << error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_TRUE(server) << error;
    const PushResult late = forwardPending(*refused, *server);
    EXPECT_TRUE(late.ok) << late.error;
    EXPECT_EQ(late.sent, 5);
    EXPECT_EQ(scalar("SELECT count(*) FROM readings"), "20");
    EXPECT_EQ(scalar("SELECT count(*) FROM voids"), "1");
}

// A bench's history on disk joins the server: a hand-made log imported, then pushed by the tool,
// with the server named in kelvaro.ini; a second push sends nothing more.
TEST(ResultsToolPush, ImportedLogsGoToTheServerOnce)
{
    test::PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    std::filesystem::create_directories("sessions/20261216_051039");
    std::ofstream("sessions/20261216_051039/_log.csv", std::ios::binary)
        << "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n"
           "\"SN-1001\",\"2026/DEC/16 05:10:42\",\"PASS\",99.895,100.000,99.144,100.640,95.000,105.000,1,"
           "sessions/20261216_051039/readings/_20261216_051042-0.png\r\n"
           "\"SN-1002\",\"2026/DEC/16 05:10:44\",\"FAIL\",99.837,100.000,99.209,100.410,95.000,105.000,1,"
           "sessions/20261216_051039/readings/_20261216_051044-1.png\n";
    std::ofstream("kelvaro.ini") << "results = " << pg.url() << "\n";

    auto tool = [](const std::vector<std::string>& args, std::string* err) {
        std::ostringstream out, errors;
        const int status = runResultsTool(args, out, errors);
        *err = errors.str();
        return status;
    };
    std::string said;
    ASSERT_EQ(tool({"import"}, &said), 0) << said;
    EXPECT_EQ(said, "1 logs read, 2 readings added, 0 already stored\n");
    ASSERT_EQ(tool({"push"}, &said), 0) << said;
    EXPECT_EQ(said, "3 records sent, 0 waiting\n");   // the session and its two readings
    ASSERT_EQ(tool({"push"}, &said), 0) << said;
    EXPECT_EQ(said, "0 records sent, 0 waiting\n");
    const auto rows = pg.query("SELECT serial, verdict, time_iso IS NOT NULL FROM readings ORDER BY id", {}, &error);
    ASSERT_EQ(rows.size(), 2u) << error;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"SN-1001", "PASS", "t"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"SN-1002", "FAIL", "t"}));

    // A server that is down: the push fails, says why, and the records still wait.
    ASSERT_TRUE(pg.stop(&error)) << error;
    EXPECT_EQ(tool({"push"}, &said), 1);
    EXPECT_NE(said.find("kelvaro-results: results server postgresql:///kelvaro?host="), std::string::npos) << said;
    EXPECT_EQ(said.find("results server results server"), std::string::npos) << said;
}

}  // namespace
}  // namespace kelvaro
