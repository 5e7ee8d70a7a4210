// The results store as the program writes it: a quick and a defined session arrive whole (the
// session, each reading with what made it, the calibrations, a void), read back beside the log
// lines they follow; a store refused at start or failing mid-session costs no log line.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/session_log.h"
#include "program/options.h"
#include "program/preferences.h"
#include "program/results.h"
#include "sim_bench.h"
#include "store/log_import.h"
#include "store/results_store.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

struct ResultsProgramTest : test::OperatedBench {
    SessionState& s = p.state.session;

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
    }
    // The store as another program (the tool) opens it, once the writer has it all.
    std::unique_ptr<ResultsStore> reopen()
    {
        EXPECT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
        std::string error;
        auto store = ResultsStore::open(p.workDir / kResultsFile, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    std::vector<ReadingRow> readings()
    {
        std::string error;
        auto rows = reopen()->readings({}, &error);
        EXPECT_EQ(error, "");
        return rows;
    }
};

TEST_F(ResultsProgramTest, AQuickSessionArrivesWholeBesideItsLog)
{
    b.clock.setDateTime({2026, 12, 14, 9, 10, 0, 60});
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(s.active, SessionKind::Quick);
    scan("SN-1");
    b.clock.setDateTime({2026, 12, 14, 9, 10, 5, 60});
    tick();
    scan("SN-2");

    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 3u);
    const std::vector<ReadingRow> rows = readings();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const StoredReading& r = rows[i].reading;
        ReportReading logged;
        ASSERT_TRUE(parseReportLine(log[i + 1], false, &logged)) << log[i + 1];
        EXPECT_EQ(r.logPath, s.logPath);
        EXPECT_EQ(r.logLine, static_cast<int>(i) + 2);
        EXPECT_EQ(r.serial, logged.serial);
        EXPECT_EQ(r.timestamp, logged.timestamp);
        EXPECT_EQ(r.verdict, logged.verdict);
        // The values as the line holds them, so the store's statistics and the report's agree.
        EXPECT_EQ(r.average, logged.zReading);
        EXPECT_EQ(r.minimum, logged.zMin);
        EXPECT_EQ(r.lower, logged.lower);
        EXPECT_EQ(r.imagePath, logged.imagePath);
        EXPECT_TRUE(fs::exists(p.workDir / r.imagePath)) << r.imagePath;
        EXPECT_TRUE(fs::exists(p.workDir / r.csvPath)) << r.csvPath;
        EXPECT_EQ(r.channel, "DIFF");
        EXPECT_TRUE(r.differential);
        EXPECT_EQ(r.calMode, "internal");
        EXPECT_EQ(r.model, "Q4");
        EXPECT_EQ(r.programVersion, KELVARO_VERSION);
        EXPECT_FALSE(r.host.empty());
        EXPECT_FALSE(r.lastCalIso.value_or("").empty());
        EXPECT_GT(r.averaging, 0);
        EXPECT_GT(r.dielectric, 1.0);
        EXPECT_LT(r.windowStart, r.windowEnd);
        EXPECT_EQ(rows[i].session.kind, "quick");
        EXPECT_EQ(rows[i].session.logPath, s.logPath);
    }
    EXPECT_EQ(rows[0].reading.serial, "SN-1");
    // The time of each reading's acquisition: SN-1 takes the one start-up's tick made.
    EXPECT_EQ(rows[0].reading.timeIso, "2026-12-14T09:05:07+00:00");
    EXPECT_EQ(rows[1].reading.timeIso, "2026-12-14T09:10:05+01:00");
}

TEST_F(ResultsProgramTest, ADefinedSessionKeepsItsTextsCouponsAndAVoid)
{
    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    p.ui.setText(SESSION, SESSION_ID, "LOT42");
    p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
    p.ui.setText(SESSION, SESSION_CUSTOMER, "ACME");
    p.ui.setText(SESSION, SESSION_COUPON1, "DIFF100");
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 1, 100);
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 2, 10);
    p.ui.setInt(SESSION, SESSION_COUPON1 + 3, 1);
    p.ui.commit(SESSION, SESSION_START);
    ASSERT_EQ(s.active, SessionKind::Defined);
    tick();
    p.ui.commit(PANEL, PANEL_LOGDATA);
    tick();
    p.ui.commit(PANEL, PANEL_LOGDATA);
    b.desktop.reasonAnswers = {std::string("probe slipped")};
    p.ui.menuSelected(MENUBAR_SESSION_VOID);

    const std::vector<ReadingRow> rows = readings();
    ASSERT_EQ(rows.size(), 2u);
    for (const ReadingRow& row : rows) {
        EXPECT_EQ(row.session.kind, "defined");
        EXPECT_EQ(row.session.sessionId, "LOT42");
        EXPECT_EQ(row.session.boardId, "BOARD7");
        EXPECT_EQ(row.session.customer, "ACME");
        EXPECT_EQ(row.reading.coupon, "DIFF100");
        EXPECT_EQ(row.reading.serial, "");
        EXPECT_DOUBLE_EQ(row.reading.nominal, 100.0);
        EXPECT_DOUBLE_EQ(row.reading.lower, 90.0);
        EXPECT_DOUBLE_EQ(row.reading.upper, 110.0);
    }
    std::string error;
    const PendingRecords waiting = reopen()->pending(100, &error);
    ASSERT_EQ(waiting.voids.size(), 1u);
    EXPECT_EQ(waiting.voids[0].second.logLine, 3);
    EXPECT_EQ(waiting.voids[0].second.reason, "probe slipped");
    EXPECT_EQ(waiting.sessions.size(), 1u);
    // Start-up's calibration at least, each with its outcome.
    ASSERT_FALSE(waiting.calibrations.empty());
    EXPECT_EQ(waiting.calibrations[0].second.kind, "internal");
    EXPECT_EQ(waiting.calibrations[0].second.outcome, "DONE");
}

// A store that cannot be written mid-session (its readings table gone under it) says so in the
// message log; the log line, the picture and the CSV are all there.
TEST_F(ResultsProgramTest, AFailedStoreWriteCostsNoLogLine)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((p.workDir / kResultsFile).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE readings", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    scan("SN-1");
    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 2u);
    ReportReading logged;
    ASSERT_TRUE(parseReportLine(log[1], false, &logged));
    EXPECT_TRUE(fs::exists(p.workDir / logged.imagePath));
    const std::string messages = p.ui.getText(PANEL, PANEL_MESSAGE);
    EXPECT_NE(messages.find("> Data logged successfully.\n"), std::string::npos);
    EXPECT_NE(messages.find("> ERROR #2301: Results store: the reading not stored: "), std::string::npos) << messages;
    EXPECT_EQ(s.readingCount, 1);
}

// The store moved aside and the logs imported into a new one: every session, reading and void
// gets the id the program gave it as it stored it, so the server, which keeps an id once, keeps
// each once; a void names its reading.
TEST_F(ResultsProgramTest, LogsImportedIntoANewStoreGiveTheIdsTheProgramGave)
{
    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    p.ui.setText(SESSION, SESSION_ID, "LOT42");
    p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
    p.ui.setText(SESSION, SESSION_CUSTOMER, "ACME, Inc.");
    p.ui.setText(SESSION, SESSION_COUPON1, "DIFF100");
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 1, 100);
    p.ui.setDouble(SESSION, SESSION_COUPON1 + 2, 10);
    p.ui.setInt(SESSION, SESSION_COUPON1 + 3, 1);
    p.ui.commit(SESSION, SESSION_START);
    ASSERT_EQ(s.active, SessionKind::Defined);
    tick();
    p.ui.commit(PANEL, PANEL_LOGDATA);
    tick();
    p.ui.commit(PANEL, PANEL_LOGDATA);
    b.desktop.reasonAnswers = {std::string("probe slipped")};
    p.ui.menuSelected(MENUBAR_SESSION_VOID);
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(s.active, SessionKind::Quick);
    scan("SN-1");

    std::string error;
    auto moved = ResultsStore::open(p.workDir / "new.sqlite", &error);
    ASSERT_TRUE(moved) << error;
    const ImportResult imported = importSessionLogs(*moved, p.workDir, p.results.host);
    EXPECT_EQ(imported.added, 3);
    EXPECT_TRUE(imported.problems.empty());

    auto kept = reopen();
    const PendingRecords live = kept->pending(100, &error);
    const PendingRecords again = moved->pending(100, &error);
    // Each record's uuid and the uuid it names (a reading its session, a void its reading), by
    // uuid: the import takes the logs in path order.
    auto ids = [](const auto& records, auto named) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [id, r] : records) out.emplace_back(r.uuid, named(r));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto none = [](const StoredSession&) { return std::string(); };
    auto session = [](const StoredReading& r) { return r.sessionUuid; };
    auto reading = [](const StoredVoid& v) { return v.readingUuid.value_or(""); };
    ASSERT_EQ(live.sessions.size(), 2u);
    EXPECT_EQ(ids(again.sessions, none), ids(live.sessions, none));
    ASSERT_EQ(live.readings.size(), 3u);
    EXPECT_EQ(ids(again.readings, session), ids(live.readings, session));
    ASSERT_EQ(live.voids.size(), 1u);
    EXPECT_EQ(ids(again.voids, reading), ids(live.voids, reading));
    const StoredVoid& v = live.voids[0].second;
    EXPECT_EQ(v.readingUuid, live.readings[1].second.uuid);
    EXPECT_EQ(v.readingTimestamp, live.readings[1].second.timestamp);
    EXPECT_EQ(v.host, p.results.host);
    // The quick session's ID is its folder.
    EXPECT_EQ(live.sessions[1].second.sessionId, std::string(s.logPath).substr(9, 15));
}

// A reading's time is its acquisition's, once: the store keeps the time its log line stamps,
// not the time of the write, so a live LOG and an import of its line agree, and a reading made
// just before midnight at the end of a month stays in that month.
struct ReadingTimeTest : ResultsProgramTest {
    std::string oldTz;
    bool hadTz = false;
    void SetUp() override
    {
        // The import reads a log stamp in this machine's zone: one hour east, as the clock says.
        if (const char* tz = std::getenv("TZ")) {
            hadTz = true;
            oldTz = tz;
        }
        setenv("TZ", "KLV-1", 1);
        tzset();
        ResultsProgramTest::SetUp();
    }
    void TearDown() override
    {
        ResultsProgramTest::TearDown();
        if (hadTz) setenv("TZ", oldTz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // An acquisition at `at`; the clock then moves on to `logged`, when the reading is logged.
    void acquireThenLog(const LocalDateTime& at, const LocalDateTime& logged, const std::string& serial)
    {
        b.clock.setDateTime(at);
        tick();
        b.clock.advance(0.8);
        b.clock.setDateTime(logged);
        scan(serial);
    }
};

TEST_F(ReadingTimeTest, ALiveLogAndTheImportOfItsLineStoreOneTime)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    acquireThenLog({2026, 12, 14, 9, 10, 0, 60}, {2026, 12, 14, 9, 10, 1, 60}, "SN-1");
    const std::vector<ReadingRow> live = readings();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].reading.timeIso, "2026-12-14T09:10:00+01:00");

    std::string error;
    auto imported = ResultsStore::open(p.workDir / "imported.sqlite", &error);
    ASSERT_TRUE(imported) << error;
    EXPECT_EQ(importSessionLogs(*imported, p.workDir, p.results.host).added, 1);
    const std::vector<ReadingRow> again = imported->readings({}, &error);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].reading.timeIso, live[0].reading.timeIso);
    EXPECT_EQ(again[0].reading.uuid, live[0].reading.uuid);
}

TEST_F(ReadingTimeTest, AReadingJustBeforeMidnightStaysInItsMonth)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    // Acquired at 23:59:59 (and some tenths) on 30 November, logged at midnight.
    acquireThenLog({2026, 11, 30, 23, 59, 59, 60}, {2026, 12, 1, 0, 0, 0, 60}, "SN-NOV");
    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    auto month = [&](const char* from, const char* to) {
        ReadingFilter f;
        f.fromIso = from;
        f.toIso = to;
        std::string error;
        std::vector<std::string> serials;
        for (const ReadingRow& r : reopen()->readings(f, &error)) serials.push_back(r.reading.serial);
        EXPECT_EQ(error, "");
        return serials;
    };
    EXPECT_EQ(month("2026-11-01T00:00:00+01:00", "2026-12-01T00:00:00+01:00"), std::vector<std::string>{"SN-NOV"});
    EXPECT_TRUE(month("2026-12-01T00:00:00+01:00", "2027-01-01T00:00:00+01:00").empty());
}

// A results file that is not a database is named and left alone; testing and logging go on.
constexpr char kJunk[] = "Serial,Timestamp\nnot a database\n";
struct JunkStore {
    JunkStore() { std::ofstream(kResultsFile) << kJunk; }   // before the program starts
};
struct RefusedStoreTest : JunkStore, ResultsProgramTest {};

TEST_F(RefusedStoreTest, AStoreThatIsNotADatabaseIsRefusedAndLoggingGoesOn)
{
    EXPECT_FALSE(p.results.store);
    const std::string messages = b.log();
    EXPECT_NE(messages.find("> ERROR #2300: "), std::string::npos) << messages;
    EXPECT_NE(messages.find(kResultsFile), std::string::npos) << messages;
    EXPECT_NE(messages.find("the session logs keep them"), std::string::npos) << messages;

    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    scan("SN-1");
    EXPECT_EQ(lines(readFile(p.workDir / s.logPath)).size(), 2u);
    EXPECT_EQ(readFile(kResultsFile), kJunk);
}

TEST(ResultsOptions, ResultsNamesTheServer)
{
    struct Case {
        std::vector<std::string> args;
        const char* url;   // nullptr: refused
    };
    const Case cases[] = {
        {{"--results", "postgresql://qa@dbhost/kelvaro"}, "postgresql://qa@dbhost/kelvaro"},
        {{"--results=kelvaro"}, "kelvaro"},
        {{"--results"}, nullptr},
        {{"--results="}, nullptr},
        {{"--results", "postgresql://qa:secret@dbhost/kelvaro"}, nullptr},
        {{"--results=host=dbhost password=secret"}, nullptr},
        {{"--results", "postgresql://qa:se?cret@/kelvaro?host=/sock"}, nullptr},
        {{"--results", "postgresql://qa@/kelvaro?host=/sock&pass%77ord=se%3Fcret"}, nullptr},
        {{"--results=host=/sock user=qa\fpassword=secret"}, nullptr},
        {{"--results=host=/sock user=qa\vsslpassword=secret"}, nullptr},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<Options> o = parseOptions(c.args, &error);
        if (!c.url) {
            EXPECT_FALSE(o);
            EXPECT_TRUE(error == "--results needs a server URL or service name" ||
                        error == "--results holds a password, which others could read there: put it in ~/.pgpass "
                                 "or a service file")
                << error;
            EXPECT_EQ(error.find("secret"), std::string::npos);
        } else {
            ASSERT_TRUE(o) << error;
            EXPECT_EQ(o->resultsUrl, c.url);
        }
    }
}

// The server named in kelvaro.ini; one with a password in it is refused without showing it.
TEST(ResultsPreferences, TheServerIsReadAndAPasswordInItRefused)
{
    struct Case {
        const char* text;
        int result;
        const char* url;
        const char* message;
    };
    const Case cases[] = {
        {"results = postgresql://qa@dbhost/kelvaro?sslmode=require\n", 1,
         "postgresql://qa@dbhost/kelvaro?sslmode=require", ""},
        {"results = kelvaro\n", 1, "kelvaro", ""},
        {"\nresults = postgresql://qa:secret@dbhost/kelvaro\n", -1, "",
         "> ERROR #2271: kelvaro.ini not used, line 2: results holds a password, which others could read there: "
         "put it in ~/.pgpass or a service file.\n"},
        {"results = postgresql://qa:se?cret@/kelvaro?host=/sock\n", -1, "",
         "> ERROR #2271: kelvaro.ini not used, line 1: results holds a password, which others could read there: "
         "put it in ~/.pgpass or a service file.\n"},
        {"results = postgresql://qa@/kelvaro?host=/sock&pass%77ord=se%3Fcret\n", -1, "",
         "> ERROR #2271: kelvaro.ini not used, line 1: results holds a password, which others could read there: "
         "put it in ~/.pgpass or a service file.\n"},
        {"results = host=/sock user=qa\fpassword=secret\n", -1, "",
         "> ERROR #2271: kelvaro.ini not used, line 1: results holds a password, which others could read there: "
         "put it in ~/.pgpass or a service file.\n"},
        {"results = host=/sock password=my secret\n", -1, "",
         "> ERROR #2271: kelvaro.ini not used, line 1: results does not read as a PostgreSQL URL or connection "
         "string: missing \"=\" after \"...\" in connection info string.\n"},
        {"results =\n", 1, "", ""},
    };
    for (const Case& c : cases) {
        test::ProgramBench b;
        test::loadPanels(b.p);
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        std::ofstream(b.p.workDir / "kelvaro.ini", std::ios::binary) << c.text;
        EXPECT_EQ(loadPreferences(b.p), c.result) << c.text;
        EXPECT_EQ(b.p.state.prefs.resultsUrl, c.url) << c.text;
        EXPECT_EQ(b.log(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace kelvaro
