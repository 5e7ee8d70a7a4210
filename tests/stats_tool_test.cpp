// Statistics from the results store: the samples a filter takes (voided readings left out, in
// time order) and `kelvaro-results stats` as table, CSV and JSON.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <sstream>

#include "store/results_store.h"
#include "store/results_tool.h"
#include "old_store.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// The columns that differ from reading to reading in the fixture's table. SetUp derives the rest:
// log path from the session, nominal, limits and differential from the coupon label.
struct Reading {
    const char* session;   // the session's uuid
    int line;
    const char* coupon;
    const char* timeIso;
    double average;
    const char* verdict;
};

// Gives each test two sessions with seven readings, one of them voided, so six count: three SE50
// and one DIFF100 in s-1, two SE50 in s-2. The expected counts and figures in the tests rest on
// this data, so a reading added here changes them.
class StatsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A relative path: tool() passes no --dir, so the tool reads this same store from the
        // working directory.
        store_ = ResultsStore::open("results.sqlite", &error);
        ASSERT_TRUE(store_) << error;
        for (const auto& [uuid, id, board] : {std::tuple{"s-1", "LOT-1", "B1"}, std::tuple{"s-2", "LOT-2", "B2"}}) {
            StoredSession s;
            s.uuid = uuid;
            s.kind = "defined";
            s.sessionId = id;
            s.boardId = board;
            // Has to match the path built for the readings and for the void below.
            s.logPath = std::string("sessions/") + id + "/log.csv";
            ASSERT_TRUE(store_->addSession(s, &error)) << error;
        }
        // Stored out of time order on purpose: line 4 was logged first.
        const std::vector<Reading> readings = {
            {"s-1", 2, "SE50", "2026-12-01T10:00:00+01:00", 50.0, "PASS"},
            {"s-1", 3, "SE50", "2026-12-01T10:02:00+01:00", 52.0, "PASS"},
            {"s-1", 4, "SE50", "2026-12-01T09:59:00+01:00", 49.0, "PASS"},
            {"s-1", 5, "DIFF100", "2026-12-01T10:03:00+01:00", 101.5, "PASS"},
            {"s-1", 6, "SE50", "2026-12-01T10:04:00+01:00", 70.0, "FAIL"},   // voided below
            {"s-2", 2, "SE50", "2026-12-02T08:00:00+00:00", 51.0, "PASS"},
            {"s-2", 3, "SE50", "2026-12-02T08:01:00+00:00", 53.0, "PASS"},
        };
        for (const Reading& r : readings) {
            StoredReading rec;
            rec.sessionUuid = r.session;
            // Wrapping one side in std::string compares the text; two const char* would compare
            // addresses.
            rec.logPath = std::string("sessions/") + (r.session == std::string("s-1") ? "LOT-1" : "LOT-2") + "/log.csv";
            rec.logLine = r.line;
            rec.coupon = r.coupon;
            rec.timeIso = r.timeIso;
            rec.average = r.average;
            rec.verdict = r.verdict;
            const bool diff = rec.coupon == "DIFF100";
            rec.differential = diff;
            rec.nominal = diff ? 100 : 50;
            rec.lower = diff ? 90 : 45;
            rec.upper = diff ? 110 : 55;
            ASSERT_TRUE(store_->addReading(rec, &error)) << error;
        }
        // A void names its reading by log path and line, here the 70.0 FAIL. Were it still
        // counted, SE50 in LOT-1 would show 4 readings and 75 % PASS instead of 3 and 100.
        StoredVoid v;
        v.logPath = "sessions/LOT-1/log.csv";
        v.logLine = 6;
        v.reason = "probe slipped";
        ASSERT_TRUE(store_->addVoid(v, &error)) << error;
    }

    std::unique_ptr<ResultsStore> store_;
};

TEST_F(StatsStore, SamplesLeaveVoidsOutAndComeInTimeOrder)
{
    std::string error;
    ReadingFilter f;
    f.sessionUuid = "s-1";
    const auto samples = store_->statSamples(f, &error);
    ASSERT_TRUE(samples) << error;
    std::vector<double> values;
    for (const StatSample& s : *samples) values.push_back(s.value);
    // By label, then in time order (line 4 first).
    EXPECT_EQ(values, (std::vector<double>{101.5, 49.0, 50.0, 52.0}));
    EXPECT_TRUE((*samples)[0].differential);
    EXPECT_EQ((*samples)[0].label, "DIFF100");

    // By lot (a defined session's ID), board, label and time.
    struct Case {
        const char* what;
        ReadingFilter filter;
        size_t count;
    };
    // The readings are stored without lot or board, so those two filters can only match through
    // the session a reading belongs to.
    ReadingFilter lot, board, label, time;
    lot.sessionId = "LOT-2";
    board.boardId = "B1";
    label.coupon = "SE50";
    time.fromIso = "2026-12-01T10:00:00+01:00";
    time.toIso = "2026-12-02T09:00:00+01:00";   // 08:00 UTC, excluded
    for (const Case& c : {Case{"lot", lot, 2}, Case{"board", board, 4}, Case{"label", label, 5}, Case{"time", time, 3}}) {
        SCOPED_TRACE(c.what);
        const auto got = store_->statSamples(c.filter, &error);
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(got->size(), c.count);
    }
    // A bound that is not a time fails the whole query and is quoted in the error, rather than
    // being dropped and the filter widened.
    ReadingFilter bad;
    bad.fromIso = "yesterday";
    EXPECT_FALSE(store_->statSamples(bad, &error));
    EXPECT_NE(error.find("yesterday"), std::string::npos);
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the tool in process with "stats" put before the given options, and keeps the two output
// streams apart so a test can tell figures from complaints.
ToolRun tool(std::vector<std::string> args)
{
    args.insert(args.begin(), "stats");
    std::ostringstream out, err;
    ToolRun r;
    r.status = runResultsTool(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST_F(StatsStore, ToolGivesTheFiguresAsTableCsvAndJson)
{
    // --session takes the session's ID, not the uuid that ReadingFilter::sessionUuid takes.
    const ToolRun table = tool({"--session", "LOT-1"});
    ASSERT_EQ(table.status, 0) << table.err;
    // In time order 49, 50, 52: moving ranges 1 and 2, sigma 1.5 / 1.128 = 1.329787; limits
    // 50.333 -+ 3.989362; Cp 10 / 7.978723 = 1.25, Cpk (55 - 50.333) / 3.989362 = 1.17. In the order
    // stored (50, 52, 49) they would be 0.75 and 0.62.
    EXPECT_EQ(table.out,
              "Class                 N     Mean     SD      Min      Max  Range  % PASS    Cp   Cpk     LCL     UCL  Rules broken\n"
              "DIFF100 100 Ohm DIFF  1  101.500    n/a  101.500  101.500  0.000   100.0   n/a   n/a     n/a     n/a           n/a\n"
              "SE50 50 Ohm SE        3   50.333  1.528   49.000   52.000  3.000   100.0  1.25  1.17  46.344  54.323             0\n");

    const ToolRun csv = tool({"--coupon", "SE50", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Without a session filter one class spans both sessions: 49, 50, 52, 51 and 53 give 5
    // readings, 5 passed and a mean of 255 / 5 = 51.
    EXPECT_NE(csv.out.find("\nSE50 50 Ohm SE,SE50,50,SE,45,55,5,5,51,"), std::string::npos) << csv.out;

    const ToolRun json = tool({"--board", "B1", "--format", "json", "--points"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"values\":[49,50,52],\"moving_ranges\":[null,1,2]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"class\":\"DIFF100 100 Ohm DIFF\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.back(), '\n');
    // The series is written only when --points asks for it.
    EXPECT_EQ(tool({"--board", "B1", "--format", "json"}).out.find("\"values\""), std::string::npos);

    // A filter that matches nothing is not an error: status 0 and an empty list, still valid JSON.
    const ToolRun none = tool({"--coupon", "NOPE", "--format", "json"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "{\"classes\":[]}\n");
}

// A store of the first schema gains the statistics index when opened, its readings kept.
TEST_F(StatsStore, AStoreOfTheFirstSchemaIsBroughtUpToDate)
{
    std::string error;
    // The store is closed before its file is copied and replaced; an open handle would go on using
    // the removed file.
    store_.reset();
    ASSERT_EQ(test::copyAsSchemaOne("results.sqlite", "old.sqlite"), "");
    // The -wal and -shm files go too, since SQLite would otherwise pair them with a database they
    // do not belong to. Removing a file that is not there is no error.
    for (const char* file : {"results.sqlite", "results.sqlite-wal", "results.sqlite-shm"}) std::filesystem::remove(file);
    std::filesystem::rename("old.sqlite", "results.sqlite");
    store_ = ResultsStore::open("results.sqlite", &error);
    ASSERT_TRUE(store_) << error;
    ReadingFilter label;
    label.coupon = "SE50";
    const auto samples = store_->statSamples(label, &error);
    ASSERT_TRUE(samples) << error;
    // Still five: the void came through the upgrade along with the readings, or the 70.0 would
    // make six.
    EXPECT_EQ(samples->size(), 5u);
    const ToolRun after = tool({"--coupon", "SE50", "--format", "csv"});
    EXPECT_EQ(after.status, 0) << after.err;
    // A plain SQLite connection looks at the schema itself, apart from what ResultsStore reports.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("results.sqlite", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT user_version FROM pragma_user_version), "
                                     "(SELECT group_concat(name) FROM sqlite_master WHERE type = 'index' AND name LIKE 'readings_%'"
                                     " AND name NOT LIKE '%pending')",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), kStoreSchemaVersion);
    // Copied into a string because SQLite's text pointer is gone once the statement is finalized.
    const std::string indexes = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    EXPECT_NE(indexes.find("readings_statistics"), std::string::npos) << indexes;
    // The upgrade must also leave no index of this name behind.
    EXPECT_EQ(indexes.find("readings_coupon_time"), std::string::npos) << indexes;
    // Finalized first: sqlite3_close refuses to close a connection that still has a statement.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Exit status 2 means arguments the tool cannot use, 1 that there is no store to read; help is a
// success and goes to the normal output.
TEST_F(StatsStore, ToolRefusesWhatItCannotUse)
{
    const ToolRun format = tool({"--format", "xml"});
    EXPECT_EQ(format.status, 2);
    EXPECT_NE(format.err.find("--format is table, csv or json, not 'xml'"), std::string::npos) << format.err;
    EXPECT_EQ(tool({"--from", "monday"}).status, 2);
    EXPECT_EQ(tool({"--points", "--dir"}).status, 2);
    const ToolRun elsewhere = tool({"--help"});
    EXPECT_EQ(elsewhere.status, 0);
    EXPECT_NE(elsewhere.out.find("average moving range / 1.128"), std::string::npos);
    std::ostringstream out, err;
    // Called directly because --dir stands before the subcommand here, and tool() puts "stats"
    // first.
    EXPECT_EQ(runResultsTool({"--dir", "nowhere", "stats"}, out, err), 1);
    EXPECT_NE(err.str().find("no results store here"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kelvaro
