// kelvaro-results: the listings as the tool prints them (reading the store, never writing it), its
// help, its usage errors and a push with no server named.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "store/results_store.h"
#include "store/results_tool.h"
#include "old_store.h"
#include "test_support.h"

namespace kelvaro {
namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun run(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    ToolRun r;
    r.status = runResultsTool(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A store with one defined session and one reading of it, and a quick session's reading.
void makeStore(const std::filesystem::path& path)
{
    std::string error;
    auto store = ResultsStore::open(path, &error);
    ASSERT_TRUE(store) << error;
    StoredSession s;
    s.uuid = "11111111-2222-4333-8444-555555555555";
    s.kind = "defined";
    s.sessionId = "S1";
    s.boardId = "B1";
    s.customer = "Acme, \"Inc\"";
    s.part = "P-100";
    s.revision = "C";
    s.startedIso = "2026-12-14T09:00:00+01:00";
    s.logPath = "sessions/S1/S1_log.csv";
    ASSERT_TRUE(store->addSession(s, &error)) << error;
    StoredReading r;
    r.uuid = "aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee";
    r.sessionUuid = s.uuid;
    r.logPath = s.logPath;
    r.logLine = 2;
    r.coupon = "L1";
    r.timestamp = "2026/DEC/14 09:05:07";
    r.timeIso = "2026-12-14T09:05:07+01:00";
    r.verdict = "PASS";
    r.average = 50.1;
    r.minimum = 49.875;
    r.maximum = 50.25;
    r.nominal = 50;
    r.lower = 45;
    r.upper = 55;
    r.differential = true;
    r.trace = 5.5;
    r.space = 6;
    r.channel = "DIFF";
    r.averaging = 4;
    r.filterOn = false;
    r.filterWidthPs = 20;
    r.dielectric = 4.2;
    r.windowStart = 0.5;
    r.windowEnd = 10;
    r.couponStart = 1;
    r.couponEnd = 7.5;
    r.zero = 0;
    r.calMode = "internal";
    r.lastCalIso = "";
    r.model = "Q4";
    r.link = "ftdi";
    r.programVersion = "2.7.1.1";
    r.host = "bench\t3\n";
    r.imagePath = "sessions/S1/L1.png";
    ASSERT_TRUE(store->addReading(r, &error)) << error;
    StoredReading q = r;
    q.uuid.clear();
    q.sessionUuid = "quick-session";
    q.logPath = "sessions/Q/Q_log.csv";
    q.coupon.clear();
    q.serial = "SN1";
    q.verdict = "FAIL";
    ASSERT_TRUE(store->addReading(q, &error)) << error;
}

TEST(ResultsTool, ListsReadingsAsCsvAndJson)
{
    std::filesystem::create_directory("bench");
    makeStore("bench/results.sqlite");

    const ToolRun csv = run({"--dir", "bench", "readings", "--coupon", "L1"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    EXPECT_EQ(csv.out,
              "id,uuid,session_uuid,kind,session_id,board_id,customer,part,revision,log_path,log_line,coupon,serial,"
              "timestamp,time_iso,verdict,average,minimum,maximum,nominal,lower,upper,differential,trace,space,channel,"
              "averaging,filter_on,filter_width_ps,dielectric,window_start,window_end,coupon_start,coupon_end,zero,"
              "cal_mode,last_cal_iso,model,link,program_version,host,image_path,csv_path,voided,void_reason,validity,"
              "reason,worst_in,worst_percent,worst_value,margin,samples_outside,decision_rule,uncertainty\n"
              "1,aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee,11111111-2222-4333-8444-555555555555,defined,S1,B1,"
              "\"Acme, \"\"Inc\"\"\",P-100,C,sessions/S1/S1_log.csv,2,L1,,2026/DEC/14 09:05:07,2026-12-14T09:05:07+01:00,"
              "PASS,50.1,49.875,50.25,50,45,55,1,5.5,6,DIFF,4,0,20,4.2,0.5,10,1,7.5,0,internal,,Q4,ftdi,2.7.1.1,"
              "\"bench\t3\n\",sessions/S1/L1.png,,0,,,,,,,,,,\n");

    const ToolRun json = run({"--dir", "bench", "readings", "--verdict", "PASS", "--format", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n{\"id\":1,\"uuid\":\"aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee\","
              "\"session_uuid\":\"11111111-2222-4333-8444-555555555555\",\"kind\":\"defined\",\"session_id\":\"S1\","
              "\"board_id\":\"B1\",\"customer\":\"Acme, \\\"Inc\\\"\",\"part\":\"P-100\",\"revision\":\"C\","
              "\"log_path\":\"sessions/S1/S1_log.csv\",\"log_line\":2,\"coupon\":\"L1\",\"serial\":\"\","
              "\"timestamp\":\"2026/DEC/14 09:05:07\",\"time_iso\":\"2026-12-14T09:05:07+01:00\",\"verdict\":\"PASS\","
              "\"average\":50.1,\"minimum\":49.875,\"maximum\":50.25,\"nominal\":50,\"lower\":45,\"upper\":55,"
              "\"differential\":true,\"trace\":5.5,\"space\":6,\"channel\":\"DIFF\",\"averaging\":4,\"filter_on\":false,"
              "\"filter_width_ps\":20,\"dielectric\":4.2,\"window_start\":0.5,\"window_end\":10,\"coupon_start\":1,"
              "\"coupon_end\":7.5,\"zero\":0,\"cal_mode\":\"internal\",\"last_cal_iso\":\"\",\"model\":\"Q4\","
              "\"link\":\"ftdi\",\"program_version\":\"2.7.1.1\",\"host\":\"bench\\u00093\\u000a\","
              "\"image_path\":\"sessions/S1/L1.png\",\"csv_path\":\"\",\"voided\":false,\"void_reason\":null,"
              "\"validity\":null,\"reason\":null,\"worst_in\":null,\"worst_percent\":null,\"worst_value\":null,"
              "\"margin\":null,\"samples_outside\":null,\"decision_rule\":null,\"uncertainty\":null}\n]\n");

    // A reading whose session is not stored is listed with the session's columns empty.
    const ToolRun quick = run({"--dir", "bench", "readings", "--serial", "SN1", "--format", "json"});
    EXPECT_EQ(quick.status, 0) << quick.err;
    EXPECT_NE(quick.out.find("\"session_uuid\":\"quick-session\",\"kind\":\"\",\"session_id\":\"\","), std::string::npos)
        << quick.out;
    EXPECT_EQ(run({"--dir", "bench", "readings", "--session", "S9", "--format", "json"}).out, "[]\n");

    const ToolRun sessions = run({"--dir", "bench", "sessions"});
    EXPECT_EQ(sessions.status, 0) << sessions.err;
    EXPECT_EQ(sessions.out,
              "uuid,kind,session_id,board_id,customer,part,revision,started_iso,log_path,host,program_version,model,link\n"
              "11111111-2222-4333-8444-555555555555,defined,S1,B1,\"Acme, \"\"Inc\"\"\",P-100,C,2026-12-14T09:00:00+01:00,"
              "sessions/S1/S1_log.csv,,,,\n");
}

// A voided reading is listed with its void and under VOID, not under the verdict it was logged
// with; the voids are listed with their reasons and the readings they take back.
TEST(ResultsTool, VoidedReadingsAreListedApartWithTheirReasons)
{
    std::filesystem::create_directory("bench");
    makeStore("bench/results.sqlite");
    {
        std::string error;
        auto store = ResultsStore::open("bench/results.sqlite", &error);
        ASSERT_TRUE(store) << error;
        StoredReading failed = store->readings({}, &error).at(0).reading;
        failed.uuid.clear();
        failed.logLine = 3;
        failed.timestamp = "2026/DEC/14 09:06:00";
        failed.verdict = "FAIL";
        failed.average = 58.5;
        ASSERT_TRUE(store->addReading(failed, &error)) << error;
        StoredVoid v;
        v.logPath = failed.logPath;
        v.logLine = 3;
        v.timeIso = "2026-12-14T09:07:00+01:00";
        v.reason = "Probe not on the coupon, \"slipped\"";
        ASSERT_TRUE(store->addVoid(v, &error)) << error;
        StoredVoid orphan;   // of a line the store holds no reading for
        orphan.logPath = failed.logPath;
        orphan.logLine = 9;
        orphan.timeIso = "2026-12-14T09:08:00+01:00";
        orphan.reason = "Logged by mistake";
        ASSERT_TRUE(store->addVoid(orphan, &error)) << error;
    }
    // The ids a JSON listing holds (the CSV's host field holds a line break).
    const auto idsOf = [](const std::string& json) {
        std::vector<std::string> ids;
        for (size_t at = 0; (at = json.find("{\"id\":", at)) != std::string::npos;) {
            at += 6;
            ids.push_back(json.substr(at, json.find(',', at) - at));
        }
        return ids;
    };
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> ids;
    } cases[] = {
        {{"readings"}, {"1", "2", "3"}},
        {{"readings", "--verdict", "FAIL"}, {"2"}},   // the quick session's; the voided FAIL is not
        {{"readings", "--verdict", "PASS"}, {"1"}},
        {{"readings", "--verdict", "VOID"}, {"3"}},
        {{"readings", "--verdict", "VOID", "--serial", "SN1"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--dir", "bench"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--format", "json"});
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(idsOf(r.out), c.ids) << c.args.back();
    }
    const std::string csv = run({"--dir", "bench", "readings"}).out;
    EXPECT_NE(csv.find(",csv_path,voided,void_reason,validity,"), std::string::npos);
    EXPECT_NE(csv.find(",sessions/S1/L1.png,,0,,,,,,,,,,\n"), std::string::npos) << csv;
    EXPECT_TRUE(csv.ends_with(",1,\"Probe not on the coupon, \"\"slipped\"\"\",,,,,,,,,\n")) << csv;
    const std::string json = run({"--dir", "bench", "readings", "--verdict", "VOID", "--format", "json"}).out;
    EXPECT_TRUE(json.ends_with(",\"voided\":true,\"void_reason\":\"Probe not on the coupon, \\\"slipped\\\"\","
                               "\"validity\":null,\"reason\":null,\"worst_in\":null,\"worst_percent\":null,"
                               "\"worst_value\":null,\"margin\":null,\"samples_outside\":null,\"decision_rule\":null,"
                               "\"uncertainty\":null}\n]\n"))
        << json;

    const ToolRun voids = run({"--dir", "bench", "voids"});
    EXPECT_EQ(voids.status, 0) << voids.err;
    EXPECT_TRUE(voids.out.starts_with("uuid,time_iso,reason,session_id,board_id,coupon,serial,reading_timestamp,verdict,"
                                      "average,lower,upper,reading_uuid,log_path,log_line,host\n"))
        << voids.out;
    EXPECT_NE(voids.out.find(",2026-12-14T09:07:00+01:00,\"Probe not on the coupon, \"\"slipped\"\"\",S1,B1,L1,,"
                             "2026/DEC/14 09:06:00,FAIL,58.5,45,55,"),
              std::string::npos)
        << voids.out;
    EXPECT_NE(voids.out.find(",2026-12-14T09:08:00+01:00,Logged by mistake,,,,,,,,,,,sessions/S1/S1_log.csv,9,\n"),
              std::string::npos)
        << voids.out;
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
        return n;
    };
    EXPECT_EQ(count(run({"--dir", "bench", "voids", "--format", "json"}).out, "{\"uuid\":"), 2u);
    EXPECT_EQ(count(run({"--dir", "bench", "voids", "--coupon", "L1", "--format", "json"}).out, "{\"uuid\":"), 1u);
    EXPECT_EQ(run({"--dir", "bench", "voids", "--session", "S9", "--format", "json"}).out, "[]\n");
}

TEST(ResultsTool, HelpGoesToStandardOutput)
{
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelvaro-results [--dir DIR] COMMAND", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const ToolRun readings = run({"readings", "--help"});
    EXPECT_EQ(readings.status, 0);
    EXPECT_EQ(readings.out.rfind("Usage: kelvaro-results [--dir DIR] readings [--coupon L]", 0), 0u) << readings.out;
    EXPECT_FALSE(std::filesystem::exists("results.sqlite"));
}

TEST(ResultsTool, BadUsageExitsTwoWithTheUsage)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"list"}, "unknown command list"},
        {{"--verbose", "sessions"}, "unknown option --verbose"},
        {{"--dir"}, "--dir needs a folder"},
        {{"sessions", "--coupon", "L1"}, "unknown option --coupon for sessions"},
        {{"readings", "--coupon"}, "--coupon needs a value"},
        {{"readings", "--verdict", "pass"},
         "--verdict is PASS, FAIL, CONDITIONAL PASS, CONDITIONAL FAIL, NO CONTACT, SHORT or VOID, not 'pass'"},
        {{"stats", "--verdict", "VOID"}, "--verdict is PASS, FAIL, CONDITIONAL PASS or CONDITIONAL FAIL, not 'VOID'"},
        {{"stats", "--verdict", "NO CONTACT"},
         "--verdict is PASS, FAIL, CONDITIONAL PASS or CONDITIONAL FAIL, not 'NO CONTACT'"},
        {{"voids", "--verdict", "FAIL"}, "unknown option --verdict for voids"},
        {{"readings", "--from", "2026-12-01"}, "--from needs an ISO 8601 time with its offset"},
        {{"readings", "--to", "2026-12-01T00:00:00"}, "--to needs an ISO 8601 time with its offset"},
        {{"readings", "--from", "2026-02-30T00:00:00+01:00"}, "--from needs an ISO 8601 time with its offset"},
        {{"readings", "--to", "2026-04-31T00:00:00Z"}, "--to needs an ISO 8601 time with its offset"},
        {{"stats", "--from", "2025-02-29T00:00:00Z"}, "--from needs an ISO 8601 time with its offset"},
        {{"readings", "--from", "2026-12-02T00:00:00+01:00", "--to", "2026-12-01T00:00:00+01:00"},
         "--from 2026-12-02T00:00:00+01:00 is not before --to 2026-12-01T00:00:00+01:00: no reading could be in "
         "that range (--to is not included)"},
        {{"stats", "--from", "2026-12-01T01:00:00+01:00", "--to", "2026-12-01T00:00:00Z"},   // the same instant
         "--from 2026-12-01T01:00:00+01:00 is not before --to 2026-12-01T00:00:00Z"},
        {{"stats", "--points"}, "--points adds the chart's points to the JSON: give --format json too"},
        {{"stats", "--format", "csv", "--points"}, "--points adds the chart's points to the JSON"},
        {{"sessions", "--format", "xml"}, "--format is csv or json, not 'xml'"},
        {{"push", "--results", "postgresql://qa:secret@dbhost/kelvaro"}, "--results holds a password"},
        {{"push", "--results", "postgresql://qa:se?cret@/kelvaro?host=/sock"}, "--results holds a password"},
        {{"push", "--results", "postgresql://qa@/kelvaro?host=/sock&pass%77ord=se%3Fcret"}, "--results holds a password"},
        {{"push", "--results", "host=/sock user=qa\fpassword=secret"}, "--results holds a password"},
        {{"push", "--results", "host=/sock password=my secret"}, "--results does not read as a PostgreSQL URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("kelvaro-results: ") + c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: kelvaro-results"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists("results.sqlite"));
}

// A listing reads the store and nothing else: asked of a file that is no store, or of a store of an
// older schema, it says so and leaves the file as it was; a leap day is a day.
TEST(ResultsTool, AListingNeverWritesTheFileItReads)
{
    namespace fs = std::filesystem;
    std::string error;
    fs::create_directories("older");
    makeStore("current.sqlite");
    ASSERT_EQ(test::copyAsSchemaOne("current.sqlite", "older/results.sqlite"), "");
    fs::create_directories("other");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("other/results.sqlite", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    fs::create_directories("empty");
    std::ofstream("empty/results.sqlite").close();
    fs::create_directories("current");
    makeStore("current/results.sqlite");

    const struct {
        const char* dir;
        const char* message;   // "" : listed
    } cases[] = {
        {"empty", "kelvaro-results: empty/results.sqlite: empty: no results store here\n"},
        {"other", "kelvaro-results: other/results.sqlite: holds no results store\n"},
        {"older", "kelvaro-results: older/results.sqlite: of an older store schema (1; this program reads 6): the "
                  "program or 'kelvaro-results import' brings it up to date\n"},
        {"current", ""},
    };
    for (const auto& c : cases) {
        const std::string before = test::readFile(std::string(c.dir) + "/results.sqlite");
        for (const std::vector<std::string>& listing :
             {std::vector<std::string>{"sessions"}, {"readings", "--from", "2028-02-29T00:00:00Z"}, {"stats"}}) {
            std::vector<std::string> args = {"--dir", c.dir};
            args.insert(args.end(), listing.begin(), listing.end());
            SCOPED_TRACE(std::string(c.dir) + " " + listing[0]);
            const ToolRun r = run(args);
            EXPECT_EQ(r.status, *c.message ? 1 : 0) << r.err;
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(test::readFile(std::string(c.dir) + "/results.sqlite"), before);
        }
    }
    // Brought up to date by what writes, the older store lists.
    EXPECT_EQ(run({"--dir", "older", "import"}).status, 0);
    EXPECT_EQ(run({"--dir", "older", "sessions"}).status, 0);
}

TEST(ResultsTool, FailuresExitOneWithAMessage)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    std::ofstream("kelvaro.ini") << "# no server set\nscanner_beep = on\n";
    std::filesystem::create_directory("other");
    std::ofstream("other/kelvaro.ini") << "results\n";
    std::ofstream("other/results.sqlite") << "not a store\n";
    std::filesystem::create_directory("pw");
    std::ofstream("pw/kelvaro.ini") << "results = host=/sock user=qa\vpassword=secret\n";
    const std::vector<Case> cases = {
        {"push without a server", {"push"}, "kelvaro-results: no results server: give --results URL or set results in kelvaro.ini\n"},
        {"push with a preferences file that does not read", {"--dir", "other", "push"}, "kelvaro-results: other/kelvaro.ini: "},
        {"push with a password in kelvaro.ini", {"--dir", "pw", "push"},
         "kelvaro-results: pw/kelvaro.ini: results holds a password, which others could read there: put it in "
         "~/.pgpass or a service file\n"},
        {"a listing without a store", {"readings"}, "kelvaro-results: results.sqlite: no results store here\n"},
        {"a file that is not a store", {"--dir", "other", "sessions"}, "kelvaro-results: other/results.sqlite: not a SQLite database\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
}

TEST(ResultsTool, ImportCountsWhatItReadAndFailsOnALineThatDoesNotRead)
{
    std::filesystem::create_directories("bench/sessions/Q");
    std::ofstream("bench/sessions/Q/Q_log.csv")
        << "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n"
        << "\"SN1\",\"2026/DEC/15 11:00:00\",\"PASS\",50.000,50.000,49.000,51.000,45.000,55.000,0,sessions/Q/a.png\n"
        << "not a reading\n"
        << "\"SN2\",\"2026/DEC/15 11:01:00\",\"PASS\",nan,50.000,49.000,51.000,45.000,55.000,0,sessions/Q/b.png\n"
        << "\"SN3\",\"2026/DEC/15 11:02:00\",\"PASS\",50.500,50.000,49.000,51.000,45.000,55.000,0,sessions/Q/c.png\n";
    const ToolRun first = run({"--dir", "bench", "import"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err,
              "kelvaro-results: sessions/Q/Q_log.csv line 3: does not read as a reading\n"
              "kelvaro-results: sessions/Q/Q_log.csv line 4: does not read as a reading\n"
              "1 logs read, 2 readings added, 0 already stored, 2 lines unreadable\n");
    const ToolRun second = run({"--dir", "bench", "import"});
    EXPECT_NE(second.err.find("1 logs read, 0 readings added, 2 already stored, 2 lines unreadable\n"), std::string::npos)
        << second.err;
}

}  // namespace
}  // namespace kelvaro
