// Importing the session logs already on disk: a defined and a quick log, a line ending in CR LF,
// a line that does not read, a voids file, a session the program stored already; and again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/time_text.h"
#include "files/session_log.h"
#include "files/session_voids.h"
#include "store/log_import.h"
#include "store/record_ids.h"
#include "store/results_output.h"
#include "store/results_store.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// The machine's time zone set for the test: Central European, without needing the zone files.
struct CentralEuropeanTime : test::TimeZone {
    CentralEuropeanTime() : TimeZone(test::kCentralEurope) {}
};

ReportReading logged(const std::string& label, const std::string& stamp, const std::string& verdict, double z)
{
    ReportReading r;
    r.sessionId = "S 1";   // the log writes a space after each of the five
    r.boardId = "B1";
    r.customer = "Acme, Inc.";
    r.part = "P-100";
    r.revision = "C";
    r.coupon = label;
    r.serial = label;
    r.timestamp = stamp;
    r.verdict = verdict;
    r.zReading = z;
    r.zSpec = 50;
    r.zMin = z - 1.5;
    r.zMax = z + 2.25;
    r.lower = 45;
    r.upper = 55;
    r.isDiff = 1;
    r.trace = 5.5;
    r.space = 6.5;
    r.imagePath = "sessions/S 1/" + label + ".png";
    return r;
}

void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(LogImport, ReadsDefinedAndQuickLogsWithTheirVoidsOnceOnly)
{
    CentralEuropeanTime zone;
    std::string defined = kDefinedLogHeader;
    defined += *formatLogLine(logged("L1", "2026/DEC/14 09:05:07", "PASS", 50.25), true);
    std::string crlf = *formatLogLine(logged("L2", "2026/JUL/01 10:00:00", "FAIL", 57.5), true);
    crlf.insert(crlf.size() - 1, "\r");
    defined += crlf;
    defined += "\"S 1 \",\"B1 \",torn line\n";
    defined += *formatLogLine(logged("L3", "2026/DEC/14 09:07:00", "PASS", 49.0), true);
    write("sessions/S 1/S 1_log.csv", defined);
    VoidEntry v;
    v.timestamp = "2026/DEC/14 09:08:00";
    v.line = 3;
    v.reading = "L2";
    v.readingTimestamp = "2026/JUL/01 10:00:00";
    v.reason = "probe slipped";
    write("sessions/S 1/S 1_voids.csv", std::string(kVoidsHeader) + formatVoidLine(v));

    std::string quick = kQuickLogHeader;
    quick += *formatLogLine(logged("SN1", "2026/DEC/15 11:00:00", "PASS", 50.0), false);
    quick += *formatLogLine(logged("SN2", "2026/DEC/15 11:01:00", "PASS", 50.5), false);
    write("sessions/Quick/Quick_log.csv", quick);
    write("sessions/Quick/notes.csv", "not a log\n");

    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    ASSERT_TRUE(store) << error;
    // The running program stored the quick session already, its ID its folder.
    StoredSession running;
    running.kind = "quick";
    running.sessionId = "Quick";
    running.logPath = "sessions/Quick/Quick_log.csv";
    running.host = "bench-3";
    running.model = "Q4";
    ASSERT_TRUE(store->addSession(running, &error)) << error;

    const ImportResult first = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(first.logs, 2);
    EXPECT_EQ(first.added, 5);
    EXPECT_EQ(first.known, 0);
    EXPECT_EQ(first.problems, std::vector<std::string>{"sessions/S 1/S 1_log.csv line 4: does not read as a reading"});

    const std::vector<StoredSession> sessions = store->sessions(&error);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].uuid, running.uuid);
    const StoredSession& s = sessions[1];
    EXPECT_EQ(s.kind, "defined");
    EXPECT_EQ(s.sessionId, "S 1");
    EXPECT_EQ(s.boardId, "B1");
    EXPECT_EQ(s.customer, "Acme, Inc.");
    EXPECT_EQ(s.part, "P-100");
    EXPECT_EQ(s.revision, "C");
    EXPECT_EQ(s.logPath, "sessions/S 1/S 1_log.csv");
    EXPECT_EQ(s.startedIso, "2026-12-14T09:05:07+01:00");
    EXPECT_EQ(s.host, "bench-3");

    const std::vector<ReadingRow> rows = store->readings({}, &error);
    ASSERT_EQ(rows.size(), 5u);
    // Logs in path order: "sessions/Quick/..." before "sessions/S 1/...".
    EXPECT_EQ(rows[0].reading.sessionUuid, running.uuid);
    EXPECT_EQ(rows[0].reading.serial, "SN1");
    EXPECT_EQ(rows[0].reading.coupon, "");
    EXPECT_EQ(rows[0].reading.trace, 0.0);
    const StoredReading& l2 = rows[3].reading;
    EXPECT_EQ(l2.sessionUuid, s.uuid);
    EXPECT_EQ(l2.logPath, "sessions/S 1/S 1_log.csv");
    EXPECT_EQ(l2.logLine, 3);
    EXPECT_EQ(l2.coupon, "L2");
    EXPECT_EQ(l2.timestamp, "2026/JUL/01 10:00:00");
    EXPECT_EQ(l2.timeIso, "2026-07-01T10:00:00+02:00");
    EXPECT_EQ(l2.verdict, "FAIL");
    EXPECT_EQ(l2.average, 57.5);
    EXPECT_EQ(l2.nominal, 50.0);
    EXPECT_EQ(l2.minimum, 56.0);
    EXPECT_EQ(l2.maximum, 59.75);
    EXPECT_EQ(l2.lower, 45.0);
    EXPECT_EQ(l2.upper, 55.0);
    EXPECT_TRUE(l2.differential);
    EXPECT_EQ(l2.trace, 5.5);
    EXPECT_EQ(l2.space, 6.5);
    EXPECT_EQ(l2.imagePath, "sessions/S 1/L2.png");
    EXPECT_EQ(l2.host, "bench-3");
    EXPECT_EQ(rows[4].reading.logLine, 5);
    EXPECT_EQ(rows[4].reading.timeIso, "2026-12-14T09:07:00+01:00");

    const PendingRecords waiting = store->pending(100, &error);
    ASSERT_EQ(waiting.voids.size(), 1u);
    EXPECT_EQ(waiting.voids[0].second.logPath, "sessions/S 1/S 1_log.csv");
    EXPECT_EQ(waiting.voids[0].second.logLine, 3);
    EXPECT_EQ(waiting.voids[0].second.reason, "probe slipped");
    const int64_t count = store->pendingCount(&error);

    const ImportResult second = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(second.logs, 2);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.known, 5);
    EXPECT_EQ(store->pendingCount(&error), count);
}

// A line whose value is not a finite number (or too large to keep the log's three decimals) is
// named, counted and passed over; the lines after it, the logs after it and their voids are all
// taken, and no value is stored as another.
TEST(LogImport, ALineWithAValueThatIsNotAFiniteNumberIsPassedOverAndTheImportGoesOn)
{
    CentralEuropeanTime zone;
    const std::string good = *formatLogLine(logged("SN1", "2026/DEC/15 11:00:00", "PASS", 51.0), false);
    const auto with = [&](const char* value) {
        std::string line = good;
        line.replace(line.find("51.000"), 6, value);
        return line;
    };
    const char* bad[] = {"nan", "inf", "-inf", "1e300", "-1e300", "1e400", "NAN"};
    std::string first = kQuickLogHeader;
    for (const char* value : bad) first += with(value);
    first += with("-999999999999.5");
    first += *formatLogLine(logged("SN2", "2026/DEC/15 11:02:00", "FAIL", 44.25), false);
    write("sessions/A/A_log.csv", first);
    VoidEntry v;
    v.timestamp = "2026/DEC/15 11:05:00";
    v.line = 10;
    v.reading = "SN2";
    v.reason = "wrong coupon";
    write("sessions/A/A_voids.csv", std::string(kVoidsHeader) + formatVoidLine(v));
    write("sessions/B/B_log.csv", std::string(kQuickLogHeader) + good);
    v.line = 2;
    v.reading = "SN1";
    write("sessions/B/B_voids.csv", std::string(kVoidsHeader) + formatVoidLine(v));

    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    ASSERT_TRUE(store) << error;
    const ImportResult r = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(r.logs, 2);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.unreadable, static_cast<int>(std::size(bad)));
    std::vector<std::string> named;
    for (size_t i = 0; i < std::size(bad); ++i)
        named.push_back("sessions/A/A_log.csv line " + std::to_string(i + 2) + ": does not read as a reading");
    EXPECT_EQ(r.problems, named);

    const std::vector<ReadingRow> rows = store->readings({}, &error);
    ASSERT_EQ(rows.size(), 3u) << error;
    EXPECT_EQ(rows[0].reading.logLine, 9);
    EXPECT_EQ(rows[0].reading.average, -999999999999.5);
    EXPECT_EQ(rows[1].reading.logLine, 10);
    EXPECT_EQ(rows[1].reading.average, 44.25);
    EXPECT_EQ(rows[2].reading.logPath, "sessions/B/B_log.csv");
    EXPECT_EQ(rows[2].reading.average, 51.0);
    const PendingRecords waiting = store->pending(100, &error);
    ASSERT_EQ(waiting.voids.size(), 2u);
    EXPECT_EQ(waiting.voids[0].second.logLine, 10);
    EXPECT_EQ(waiting.voids[1].second.logPath, "sessions/B/B_log.csv");
}

TEST(LogImport, LogStampsReadInTheLocalZone)
{
    CentralEuropeanTime zone;
    EXPECT_EQ(isoFromLogStamp("2026/DEC/14 09:05:07"), "2026-12-14T09:05:07+01:00");
    EXPECT_EQ(isoFromLogStamp("2026/AUG/31 23:59:59"), "2026-08-31T23:59:59+02:00");
    for (const char* bad : {"", "2026/Dec/14 09:05:07", "2026/DEC/14 09:05", "2026/XYZ/14 09:05:07", "2026/DEC/14 09:05:07 "})
        EXPECT_EQ(isoFromLogStamp(bad), "") << bad;
}

// A quick session's log line of a serial at a time stamp, naming its picture.
std::string quickLine(const std::string& serial, const std::string& stamp, const std::string& picture)
{
    ReportReading r = logged(serial, stamp, "PASS", 50.0);
    r.imagePath = picture;
    return *formatLogLine(r, false);
}

// An imported reading holds what its line holds and nothing in place of what it does not: the
// settings and the instrument absent (NULL in the store and the listings), its CSV found beside
// its picture; a quick session's ID is its folder, as the program stores it.
TEST(LogImport, AReadingHoldsWhatItsLineHoldsAndItsCsvWhenThere)
{
    CentralEuropeanTime zone;
    const std::string dir = "sessions/20261216_051039";
    write(dir + "/_log.csv", std::string(kQuickLogHeader) +
                                 quickLine("SN1", "2026/DEC/16 05:10:42", dir + "/readings/_20261216_051042-0.png") +
                                 quickLine("SN2", "2026/DEC/16 05:10:44", dir + "/readings/_20261216_051044-1.png") +
                                 quickLine("SN3", "2026/DEC/16 05:10:46", "NULL"));
    write(dir + "/readings/_20261216_051042-0.png", "png");
    write(dir + "/readings/_20261216_051042-0.csv", "csv");
    write(dir + "/readings/_20261216_051044-1.png", "png");   // its CSV was not written

    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    ASSERT_TRUE(store) << error;
    const ImportResult result = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(result.added, 3);
    EXPECT_TRUE(result.problems.empty());

    const std::vector<StoredSession> sessions = store->sessions(&error);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].kind, "quick");
    EXPECT_EQ(sessions[0].sessionId, "20261216_051039");
    EXPECT_EQ(sessions[0].uuid, sessionUuid(sessions[0]));

    const std::vector<ReadingRow> rows = store->readings({}, &error);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].reading.csvPath, dir + "/readings/_20261216_051042-0.csv");
    EXPECT_EQ(rows[1].reading.imagePath, dir + "/readings/_20261216_051044-1.png");
    EXPECT_EQ(rows[1].reading.csvPath, "");
    EXPECT_EQ(rows[2].reading.imagePath, "");   // "NULL" in the log: no picture
    EXPECT_EQ(rows[2].reading.csvPath, "");
    for (const ReadingRow& row : rows) {
        const StoredReading& r = row.reading;
        EXPECT_EQ(r.uuid, readingUuid("bench-3", dir + "/_log.csv", r.logLine, r.timestamp));
        EXPECT_EQ(r.sessionUuid, sessions[0].uuid);
        for (const auto& absent : {r.channel, r.calMode, r.lastCalIso, r.model, r.link, r.programVersion})
            EXPECT_FALSE(absent);
        for (const auto& absent : {r.dielectric, r.windowStart, r.windowEnd, r.couponStart, r.couponEnd, r.zero})
            EXPECT_FALSE(absent);
        EXPECT_FALSE(r.averaging);
        EXPECT_FALSE(r.filterOn);
        EXPECT_FALSE(r.filterWidthPs);
    }
    std::ostringstream json, csv;
    writeReadingsJson(json, {rows[0]});
    EXPECT_NE(json.str().find("\"channel\":null,\"averaging\":null,\"filter_on\":null,\"filter_width_ps\":null,"
                              "\"dielectric\":null,\"window_start\":null,\"window_end\":null,\"coupon_start\":null,"
                              "\"coupon_end\":null,\"zero\":null,\"cal_mode\":null,\"last_cal_iso\":null,"
                              "\"model\":null,\"link\":null,\"program_version\":null,\"host\":\"bench-3\""),
              std::string::npos)
        << json.str();
    writeReadingsCsv(csv, {rows[0]});
    // Differential, trace and space as the line holds them, then fifteen empty fields.
    EXPECT_NE(csv.str().find(",1,0,0" + std::string(16, ',') + "bench-3,"), std::string::npos) << csv.str();
}

// A log written under the rule bands, with a reading of no coupon logged with the refusal off:
// each line imports with its word as the verdict; the one of no coupon gives its validity, the
// others none (the line does not tell), and the findings stay empty.
TEST(LogImport, TheBandsAndAReadingOfNoCouponImportAsLogged)
{
    CentralEuropeanTime zone;
    const std::string dir = "sessions/20261216_051039";
    std::string log = kQuickLogHeader;
    int n = 0;
    for (const char* verdict : {"PASS", "CONDITIONAL PASS", "CONDITIONAL FAIL", "NO CONTACT", "SHORT"}) {
        ++n;
        ReportReading r = logged("SN" + std::to_string(n), "2026/DEC/16 05:10:4" + std::to_string(n), verdict, 50.0);
        r.imagePath = "NULL";
        log += *formatLogLine(r, false);
    }
    write(dir + "/_log.csv", log);
    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    ASSERT_TRUE(store) << error;
    const ImportResult result = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(result.added, 5);
    EXPECT_TRUE(result.problems.empty());
    const std::vector<ReadingRow> rows = store->readings({}, &error);
    ASSERT_EQ(rows.size(), 5u) << error;
    const std::optional<std::string> validity[] = {std::nullopt, std::nullopt, std::nullopt, "NO CONTACT", "SHORT"};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].reading.verdict);
        EXPECT_EQ(rows[i].reading.validity, validity[i]);
        EXPECT_FALSE(rows[i].reading.decisionRule);
        EXPECT_FALSE(rows[i].reading.margin);
    }
    ReadingFilter shorts;
    shorts.verdict = "SHORT";
    ASSERT_EQ(store->readings(shorts, &error).size(), 1u);
    const auto samples = store->statSamples({}, &error);
    ASSERT_TRUE(samples) << error;
    const std::vector<ClassStats> classes = statisticsByClass(*samples);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].summary.count, 3);
    EXPECT_EQ(classes[0].leftOut, 2);
}

// Readings the store holds without their session (an earlier program stored them with no
// session id when the store was busy as the session started; or one whose session's write
// failed) are given the log's session by an import, and go to the server again to carry it; a
// session stored for the log before ids were made from it is the one they join.
TEST(LogImport, ReadingsStoredWithoutTheirSessionAreGivenIt)
{
    CentralEuropeanTime zone;
    const std::string busy = "sessions/20261216_060000/_log.csv";
    const std::string older = "sessions/20261215_060000/_log.csv";
    for (const std::string& log : {busy, older})
        write(log, std::string(kQuickLogHeader) + quickLine("SN1", "2026/DEC/16 06:00:05", "NULL") +
                       quickLine("SN2", "2026/DEC/16 06:00:09", "NULL"));

    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    ASSERT_TRUE(store) << error;
    StoredSession legacy;
    legacy.uuid = newUuid();
    legacy.kind = "quick";
    legacy.sessionId = "20261215_060000";
    legacy.logPath = older;
    ASSERT_TRUE(store->addSession(legacy, &error)) << error;
    struct Stored {
        std::string log;
        int line;
        std::string session;
    };
    for (const Stored& st : {Stored{busy, 2, ""}, Stored{busy, 3, "gone"}, Stored{older, 2, legacy.uuid}}) {
        StoredReading r;
        r.sessionUuid = st.session;
        r.logPath = st.log;
        r.logLine = st.line;
        r.timestamp = st.line == 2 ? "2026/DEC/16 06:00:05" : "2026/DEC/16 06:00:09";
        r.host = "bench-3";
        r.programVersion = "2.7.1";
        ASSERT_TRUE(store->addReading(r, &error)) << error;
    }
    ASSERT_TRUE(store->markForwarded(store->pending(10, &error), &error)) << error;

    const ImportResult first = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(first.added, 1);   // the older log's second line
    EXPECT_EQ(first.known, 3);
    EXPECT_EQ(first.joined, 2);
    EXPECT_TRUE(first.problems.empty());

    const std::vector<StoredSession> sessions = store->sessions(&error);
    ASSERT_EQ(sessions.size(), 2u);   // no second session for the older log
    EXPECT_EQ(sessions[0].uuid, legacy.uuid);
    EXPECT_EQ(sessions[1].logPath, busy);
    for (const ReadingRow& row : store->readings({}, &error)) {
        SCOPED_TRACE(row.reading.logPath + " line " + std::to_string(row.reading.logLine));
        EXPECT_EQ(row.reading.sessionUuid, row.reading.logPath == busy ? sessions[1].uuid : legacy.uuid);
        EXPECT_EQ(row.session.logPath, row.reading.logPath);
    }
    // The two given their session, the session and the reading new to the store: sent again.
    const PendingRecords waiting = store->pending(10, &error);
    EXPECT_EQ(waiting.readings.size(), 3u);
    EXPECT_EQ(waiting.sessions.size(), 1u);

    const ImportResult second = importSessionLogs(*store, std::filesystem::current_path(), "bench-3");
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.joined, 0);
    EXPECT_EQ(store->sessions(&error).size(), 2u);
}

}  // namespace
}  // namespace kelvaro
