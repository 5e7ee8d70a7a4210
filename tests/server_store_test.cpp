// The fab-wide results store on a real PostgreSQL server started for each test (see pg_server.h),
// and forwarding from the local store to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pg_server.h"
#include "store/pg_db.h"
#include "store/record_ids.h"
#include "store/results_store.h"
#include "store/server_store.h"
#include "test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::PgServer;

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string prefixOf(const std::string& url) { return std::string("results server ") += url; }

// One query's single value ("" when it failed: the test then reports the error).
std::string scalar(PgServer& pg, const std::string& sql, const std::vector<std::string>& params = {})
{
    std::string error;
    const auto rows = pg.query(sql, params, &error);
    EXPECT_EQ(error, "") << sql;
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

// Each form libpq takes, decided by libpq's own parser: one that sets a password keyword in any
// spelling is refused, one libpq cannot read is refused, and a message never holds the text as
// given but its keywords rebuilt without the secret ones.
TEST(ServerStoreUrl, APasswordInAnyFormIsRefusedAndTheShownFormIsRebuilt)
{
    const std::string password = "--results holds a password, which others could read there: put it in ~/.pgpass "
                                 "or a service file";
    const std::string unreadable = "--results does not read as a PostgreSQL URL or connection string: ";
    const struct {
        const char* url;
        std::string refusal;   // "" : accepted
        const char* shown;     // as messages show it
    } cases[] = {
        // The accepted forms.
        {"postgresql://qa@dbhost/kelvaro", "", "postgresql://qa@dbhost/kelvaro"},
        {"postgresql://qa@dbhost/kelvaro?sslmode=verify-full", "", "postgresql://qa@dbhost/kelvaro?sslmode=verify-full"},
        {"postgresql:///kelvaro?host=/sock&port=5433", "", "postgresql:///kelvaro?host=/sock&port=5433"},
        {"postgres://qa@dbhost:5433/kelvaro", "", "postgresql://qa@dbhost:5433/kelvaro"},
        {"postgresql://qa@/kelvaro?host=/sock", "", "postgresql:///kelvaro?host=/sock&user=qa"},
        {"postgresql://a:1,b:2/kelvaro", "", "postgresql:///kelvaro?host=a,b&port=1,2"},
        {"postgresql://q%40a@[::1]/kel%2Fvaro?application_name=a%26b", "",
         "postgresql:///kel%2Fvaro?host=::1&user=q%40a&application_name=a%26b"},
        {"postgresql://qa:@dbhost/kelvaro", "", "postgresql://qa@dbhost/kelvaro"},   // an empty password is none
        {"host=dbhost dbname=kelvaro", "", "dbname=kelvaro host=dbhost"},
        {"host='/my sock' dbname=kel\\'varo", "", "dbname='kel\\'varo' host='/my sock'"},
        {"service=kelvaro sslmode=require", "", "service=kelvaro sslmode=require"},
        {"kelvaro", "", "kelvaro"},
        {"kelvaro-prod.2", "", "kelvaro-prod.2"},
        // A password, however it is spelt.
        {"postgresql://qa:s3cret@dbhost/kelvaro", password, ""},
        {"postgresql://pw:se?cret@/kelvaro?host=/sock", password, ""},                       // a raw "?" in it
        {"postgresql://qa@/kelvaro?host=/sock&pass%77ord=se%3Fcret", password, ""},          // an encoded key
        {"postgresql://qa@dbhost/kelvaro?password=s3cret&sslmode=verify-full", password, ""},
        {"postgres://qa:p@ss/w:rd@dbhost:5433/kelvaro", password, ""},
        {"postgresql://dbhost/kelvaro?sslpassword=k3y&user=qa", password, ""},
        {"host=/sock user=pw\fpassword=s3cret", password, ""},                              // form feed
        {"host=/sock user=pw\vpassword=s3cret", password, ""},                              // vertical tab
        {"host=dbhost\tpassword=s3cret", password, ""},
        {"host=dbhost password = 'se cr\\'et' dbname=kelvaro", password, ""},
        {"sslpassword=k3y host=dbhost", password, ""},
        {"host=dbhost password=", password, ""},
        // What libpq cannot read; its reason without the text.
        {"host=dbhost password=my s3cret", unreadable + "missing \"=\" after \"...\" in connection info string", ""},
        {"postgresql://qa:s3%ZZcret@dbhost/kelvaro", unreadable + "invalid percent-encoded token: \"...\"", ""},
        {"postgresql://[::1:s3cret", unreadable +
             "end of string reached when looking for matching \"]\" in IPv6 host address in URI: \"...\"", ""},
        {"host=dbhost hots=s3cret", unreadable + "invalid connection option \"...\"", ""},
        {"postgresql://dbhost/kelvaro?password", unreadable +
             "missing key/value separator \"=\" in URI query parameter: \"password\"", ""},
        {"POSTGRESQL://qa:s3cret@dbhost/kelvaro", "--results is not a PostgreSQL URL (postgresql://...), connection "
             "string (key=value ...) or service name (letters, digits, '.', '_' and '-')", ""},
        {"kel varo", "--results is not a PostgreSQL URL (postgresql://...), connection string (key=value ...) or "
             "service name (letters, digits, '.', '_' and '-')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<std::string> refused = refusedServer(c.url, "--results");
        EXPECT_EQ(refused.value_or(""), c.refusal);
        for (const char* secret : {"s3cret", "s3%ZZcret", "se?cret", "se%3Fcret", "cr\\'et", "k3y", "ss/w"})
            EXPECT_EQ(refused.value_or("").find(secret), std::string::npos);
        if (!c.refusal.empty()) continue;
        EXPECT_EQ(redactedUrl(c.url), c.shown);
        // libpq reads the shown form as the text itself.
        if (!std::string(c.url).starts_with("kelvaro")) {
            std::string error;
            const auto given = pgParseConnection(c.url, &error), shown = pgParseConnection(c.shown, &error);
            ASSERT_TRUE(given && shown) << error;
            ASSERT_EQ(given->size(), shown->size());
            for (size_t i = 0; i < given->size(); ++i) {
                EXPECT_EQ((*given)[i].name, (*shown)[i].name);
                EXPECT_EQ((*given)[i].value, (*shown)[i].value);
            }
        }
    }
}

TEST(ServerStoreText, WhatIsNotUtf8IsReplacedAndTheRestKept)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Ørsted & Söhne Ω", "Ørsted & Söhne Ω"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},                      // Latin-1
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // a surrogate
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // cut short
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // beyond the basic plane
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(validUtf8(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

// A connection that cannot be made says where and why on one line, and never holds a password.
TEST(ServerStoreConnect, FaultsAndAServiceName)
{
    struct Case {
        const char* name;
        std::string password;                            // the server's ("" : no password asked)
        std::function<std::string(PgServer&)> prepare;   // sets the case up; returns the URL to connect to
        bool connects;
        std::string message;                             // what the message holds after the prefix
        std::string secret;                              // what it must not hold
    };
    const std::vector<Case> cases = {
        {"server down", "",
         [](PgServer& pg) {
             std::string error;
             EXPECT_TRUE(pg.stop(&error)) << error;
             return pg.url();
         },
         false, "No such file or directory", ""},
        {"wrong password from PGPASSWORD", "right-horse-battery",
         [](PgServer& pg) {
             setenv("PGPASSWORD", "wrong-staple-78", 1);
             return pg.url();
         },
         false, "password authentication failed for user \"postgres\"", "wrong-staple-78"},
        {"newer schema", "",
         [](PgServer& pg) {
             std::string error;
             EXPECT_NE(ServerStore::connect(pg.url(), &error), nullptr) << error;
             pg.query("UPDATE kelvaro_schema SET version = 9", {}, &error);
             EXPECT_EQ(error, "");
             return pg.url();
         },
         false, "its schema is version 9; this program knows 5", ""},
        {"service name from PGSERVICEFILE", "",
         [](PgServer& pg) {
             std::ofstream("services.conf") << "[kelvaro]\nhost=" << pg.socketDir().string() << "\nport=" << pg.port()
                                            << "\nuser=postgres\ndbname=kelvaro\n";
             setenv("PGSERVICEFILE", (fs::current_path() / "services.conf").c_str(), 1);
             return std::string("kelvaro");
         },
         true, "", ""},
        {"unknown service name", "",
         [](PgServer& pg) {
             std::ofstream("services.conf") << "[kelvaro]\nhost=" << pg.socketDir().string() << "\n";
             setenv("PGSERVICEFILE", (fs::current_path() / "services.conf").c_str(), 1);
             return std::string("nosuch");
         },
         false, "nosuch", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv password("PGPASSWORD", ""), service("PGSERVICEFILE", "");
        unsetenv("PGPASSWORD");
        unsetenv("PGSERVICEFILE");
        PgServer pg(c.password);
        std::string error;
        ASSERT_TRUE(pg.start(&error)) << error;
        const std::string url = c.prepare(pg);
        error.clear();
        auto server = ServerStore::connect(url, &error);
        if (c.connects) {
            ASSERT_NE(server, nullptr) << error;
            EXPECT_TRUE(server->ok());
            EXPECT_EQ(server->readingCount(&error), 0) << error;
            continue;
        }
        EXPECT_EQ(server, nullptr);
        EXPECT_TRUE(error.starts_with(prefixOf(redactedUrl(url)) + ": ")) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        if (!c.secret.empty()) {
            EXPECT_EQ(error.find(c.secret), std::string::npos) << error;
        }
        if (c.message.starts_with("its schema")) {
            EXPECT_EQ(scalar(pg, "SELECT string_agg(version::text, ',') FROM kelvaro_schema"), "9");
        }
    }
}

// A server whose role needs a password: given in the text in any form, the password is never
// used (nothing connects, though it is the right one) and the refusal holds none of it; from
// PGPASSWORD the same login works.
TEST(ServerStoreConnect, APasswordInTheTextIsNeverUsed)
{
    const std::string secret = "right?horse battery";
    PgServer pg(secret);
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    const std::string where = "host=" + pg.socketDir().string() + " port=" + std::to_string(pg.port());
    const std::string query = "?host=" + pg.socketDir().string() + "&port=" + std::to_string(pg.port());
    const std::string forms[] = {
        "postgresql://postgres:right?horse%20battery@/kelvaro" + query,
        "postgresql://postgres@/kelvaro" + query + "&pass%77ord=right%3Fhorse%20battery",
        "postgresql://postgres@/kelvaro" + query + "&sslpassword=x&password=right%3Fhorse%20battery",
        where + " dbname=kelvaro user=postgres\fpassword='right?horse battery'",
        where + " dbname=kelvaro user=postgres\vpassword='right?horse battery'",
    };
    ScopedEnv password("PGPASSWORD", "");
    unsetenv("PGPASSWORD");
    for (const std::string& url : forms) {
        SCOPED_TRACE(url);
        error.clear();
        EXPECT_EQ(ServerStore::connect(url, &error), nullptr);
        EXPECT_EQ(error, "results server holds a password, which others could read there: put it in ~/.pgpass or "
                         "a service file");
        EXPECT_EQ(redactedUrl(url).find("horse"), std::string::npos) << redactedUrl(url);
    }
    setenv("PGPASSWORD", secret.c_str(), 1);
    EXPECT_NE(ServerStore::connect(where + " dbname=kelvaro user=postgres", &error), nullptr) << error;
}

// Benches that start at once against a new database: one makes the schema, the others wait for
// it and find it made.
TEST(ServerStoreSchema, BenchesStartingAtOnceAllConnectAndTheSchemaIsMadeOnce)
{
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    constexpr int kBenches = 4;
    std::vector<std::string> errors(kBenches);
    std::vector<bool> connected(kBenches);
    {
        std::vector<std::thread> benches;
        for (int i = 0; i < kBenches; ++i)
            benches.emplace_back([&, i] { connected[i] = ServerStore::connect(pg.url(), &errors[i]) != nullptr; });
        for (auto& b : benches) b.join();
    }
    for (int i = 0; i < kBenches; ++i) EXPECT_TRUE(connected[i]) << errors[i];
    EXPECT_EQ(scalar(pg, "SELECT string_agg(version::text, ',') FROM kelvaro_schema"),
              std::to_string(kServerSchemaVersion));
}

// A test directory too deep for a Unix socket path: the socket goes to a short directory of its
// own under /tmp, removed with the server.
TEST(ServerStoreSchema, ADeepWorkingDirectoryStillGivesAServer)
{
    const fs::path top = fs::current_path();
    const fs::path deep = top / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    fs::current_path(deep);
    fs::path socketDir;
    {
        PgServer pg;
        std::string error;
        const bool started = pg.start(&error);
        socketDir = pg.socketDir();
        EXPECT_TRUE(started) << error;
        EXPECT_TRUE(socketDir.string().starts_with("/tmp/kpg-")) << socketDir;
        if (started) {
            EXPECT_NE(ServerStore::connect(pg.url(), &error), nullptr) << error;
        }
    }
    fs::current_path(top);
    EXPECT_FALSE(fs::exists(socketDir));
}

StoredSession session(const std::string& uuid)
{
    StoredSession s;
    s.uuid = uuid;
    s.kind = "defined";
    s.sessionId = "S-17";
    s.boardId = "B-4";
    s.customer = "Ørsted & Söhne";
    s.part = "P-100";
    s.revision = "C";
    s.startedIso = "2026-12-14T09:05:07+01:00";
    s.logPath = "sessions/S-17/S-17_log.csv";
    s.host = "bench-3";
    s.programVersion = "1.4.0";
    s.model = "TDR-20";
    s.link = "ftdi";
    return s;
}

StoredReading reading(const std::string& uuid, const std::string& sessionUuid, int line)
{
    StoredReading r;
    r.uuid = uuid;
    r.sessionUuid = sessionUuid;
    r.logPath = "sessions/S-17/S-17_log.csv";
    r.logLine = line;
    r.coupon = "L3-DIFF";
    r.timestamp = "14/12/2026 09:06:01";
    r.timeIso = "2026-12-14T09:06:01-05:30";
    r.verdict = "FAIL";
    r.average = 100.123456789012345;
    r.minimum = 98.5;
    r.maximum = 101.25;
    r.nominal = 100;
    r.lower = 90;
    r.upper = 110;
    r.differential = true;
    r.trace = 0.004;
    r.space = 0.006;
    r.channel = "DIFF";
    r.averaging = 16;
    r.filterOn = true;
    r.filterWidthPs = 35;
    r.dielectric = 4.2;
    r.windowStart = -1.5;
    r.windowEnd = 8;
    r.couponStart = 0.5;
    r.couponEnd = 6.5;
    r.zero = 0.125;
    r.calMode = "internal";
    r.model = "TDR-20";
    r.link = "ftdi";
    r.programVersion = "1.4.0";
    r.host = "bench-3";
    r.csvPath = "sessions/S-17/L3-DIFF.csv";
    return r;
}

TEST(ServerStoreBatch, EveryKindRoundTripsOnceAndAFailedBatchLeavesNothing)
{
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;

    PendingRecords batch;
    batch.sessions.emplace_back(1, session("s-1"));
    StoredReading judged = reading("r-1", "s-1", 2);
    judged.validity = "VALID";
    judged.reason = "CONDITIONAL FAIL at 63 % (4.3 in): 110.2 Ohm, 0.2 over 110.0";
    judged.worstIn = 4.25;
    judged.worstPercent = 62.5;
    judged.worstValue = 110.2;
    judged.margin = -0.2;
    judged.samplesOutside = 3;
    judged.decisionRule = "bands";
    judged.uncertainty = 0.5;
    judged.operatorBadge = "OP-17";
    batch.readings.emplace_back(1, judged);
    StoredCalibration c;
    c.uuid = "c-1";
    c.timeIso = "2026-12-14T08:59:00Z";
    c.kind = "external";
    c.channel = "CH2";
    c.amplitudeCoax = 1234.5;
    c.amplitudeTwinax = 2345.25;
    c.delay = 417;
    c.outcome = "DONE";
    c.model = "TDR-20";
    c.link = "ftdi";
    c.host = "bench-3";
    batch.calibrations.emplace_back(1, c);
    StoredVoid v;
    v.uuid = "v-1";
    v.logPath = "sessions/S-17/S-17_log.csv";
    v.logLine = 2;
    v.timeIso = "2026-02-30T10:00:00+01:00";   // no such day: kept as text, no instant
    v.reason = "wrong coupon, \xE9t\xE9";   // Latin-1, as a log from another program may hold
    batch.voids.emplace_back(1, v);

    ASSERT_TRUE(server->addBatch(batch, &error)) << error;
    ASSERT_TRUE(server->addBatch(batch, &error)) << error;   // sent again: nothing more arrives
    EXPECT_EQ(server->readingCount(&error), 1) << error;

    EXPECT_EQ(scalar(pg, "SELECT (SELECT count(*) FROM sessions) || ',' || (SELECT count(*) FROM calibrations)"
                         " || ',' || (SELECT count(*) FROM voids)"),
              "1,1,1");
    EXPECT_EQ(scalar(pg, "SELECT customer || '|' || started_iso_text || '|' || "
                         "to_char(started_iso AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') FROM sessions"),
              "Ørsted & Söhne|2026-12-14T09:05:07+01:00|2026-12-14 08:05:07");
    EXPECT_EQ(scalar(pg, "SELECT to_char(time_iso AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') || '|' || time_iso_text"
                         " || '|' || \"timestamp\" || '|' || (last_cal_iso IS NULL) || '|' || differential || '|' ||"
                         " filter_width_ps || '|' || window_start || '|' || session_uuid FROM readings"),
              "2026-12-14 14:36:01|2026-12-14T09:06:01-05:30|14/12/2026 09:06:01|true|true|35|-1.5|s-1");
    EXPECT_EQ(scalar(pg, "SELECT average = $1::double precision FROM readings", {"100.123456789012345"}), "t");
    EXPECT_EQ(scalar(pg, "SELECT validity || '|' || reason || '|' || worst_in || '|' || worst_percent || '|' ||"
                         " worst_value || '|' || margin || '|' || samples_outside || '|' || decision_rule || '|' ||"
                         " uncertainty FROM readings"),
              "VALID|" + *judged.reason + "|4.25|62.5|110.2|-0.2|3|bands|0.5");
    EXPECT_EQ(scalar(pg, "SELECT operator_badge || '|' || (instrument_serial IS NULL) FROM readings"), "OP-17|true");
    EXPECT_EQ(scalar(pg, "SELECT delay || '|' || amplitude_twinax || '|' || "
                         "to_char(time_iso AT TIME ZONE 'UTC', 'HH24:MI') FROM calibrations"),
              "417|2345.25|08:59");
    EXPECT_EQ(scalar(pg, "SELECT (time_iso IS NULL) || '|' || time_iso_text || '|' || log_line FROM voids"),
              "true|2026-02-30T10:00:00+01:00|2");
    // Taken, its bytes that are not UTF-8 replaced, instead of refused at every pass.
    EXPECT_EQ(scalar(pg, "SELECT reason FROM voids"), "wrong coupon, \xEF\xBF\xBDt\xEF\xBF\xBD");

    // A batch that fails part way stores none of it.
    PendingRecords broken;
    broken.sessions.emplace_back(2, session("s-2"));
    broken.readings.emplace_back(2, reading("r-2", "s-2", 3));
    broken.readings.emplace_back(3, reading("", "s-2", 4));
    EXPECT_FALSE(server->addBatch(broken, &error));
    EXPECT_TRUE(error.starts_with(prefixOf(pg.url()) + ": a reading without a uuid")) << error;
    EXPECT_TRUE(server->ok());
    EXPECT_EQ(server->readingCount(&error), 1) << error;
    EXPECT_EQ(scalar(pg, "SELECT count(*) FROM sessions"), "1");
}

TEST(ServerStoreOutage, ALostServerFailsTheBatchAndAFreshConnectionWorksWhenItIsBack)
{
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    PendingRecords batch;
    batch.sessions.emplace_back(1, session("s-1"));
    batch.readings.emplace_back(1, reading("r-1", "s-1", 2));
    ASSERT_TRUE(server->addBatch(batch, &error)) << error;

    ASSERT_TRUE(pg.stop(&error)) << error;
    batch.readings.emplace_back(2, reading("r-2", "s-1", 3));
    error.clear();
    EXPECT_FALSE(server->addBatch(batch, &error));
    EXPECT_TRUE(error.starts_with(prefixOf(pg.url()) + ": ")) << error;
    EXPECT_FALSE(server->ok());
    EXPECT_EQ(server->readingCount(&error), -1);

    ASSERT_TRUE(pg.start(&error)) << error;
    server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    ASSERT_TRUE(server->addBatch(batch, &error)) << error;
    EXPECT_EQ(server->readingCount(&error), 2) << error;
}

// A bench's local store with a session, and readings logged into it one line after another.
class ForwardingTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(pg.start(&error)) << error;
        local = ResultsStore::open("results.sqlite", &error);
        ASSERT_NE(local, nullptr) << error;
        StoredSession s = session("");
        ASSERT_TRUE(local->addSession(s, &error)) << error;
        sessionUuid = s.uuid;
    }
    void log(int readings)
    {
        std::string error;
        for (int i = 0; i < readings; ++i) {
            StoredReading r = reading("", sessionUuid, ++line);
            ASSERT_TRUE(local->addReading(r, &error)) << error;
        }
    }
    // The log lines of the readings on the server, in the server's order, joined by commas.
    std::string serverLines()
    {
        std::string error;
        const auto rows = pg.query("SELECT log_line FROM readings ORDER BY id", {}, &error);
        EXPECT_EQ(error, "");
        std::string out;
        for (const auto& row : rows) (out += row.at(0)) += ',';
        return out;
    }
    static std::string lines(int from, int to)
    {
        std::string out;
        for (int i = from; i <= to; ++i) (out += std::to_string(i)) += ',';
        return out;
    }

    PgServer pg;
    std::unique_ptr<ResultsStore> local;
    std::string sessionUuid;
    int line = 1;   // the header
};

TEST_F(ForwardingTest, RecordsWaitThroughAnOutageThenAllArriveInOrderOnce)
{
    std::string error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    log(3);
    PushResult pushed = forwardPending(*local, *server);
    ASSERT_TRUE(pushed.ok) << pushed.error;
    EXPECT_EQ(pushed.sent, 4);
    EXPECT_EQ(pushed.waiting, 0);

    // The server goes away in the middle of the session: more than one batch piles up.
    ASSERT_TRUE(pg.stop(&error)) << error;
    log(250);
    StoredCalibration c;
    c.timeIso = "2026-12-14T10:00:00+01:00";
    c.kind = "internal";
    ASSERT_TRUE(local->addCalibration(c, &error)) << error;
    pushed = forwardPending(*local, *server);
    EXPECT_FALSE(pushed.ok);
    EXPECT_TRUE(pushed.error.starts_with(prefixOf(pg.url()) + ": ")) << pushed.error;
    EXPECT_EQ(pushed.sent, 0);
    EXPECT_EQ(pushed.waiting, 251);
    EXPECT_FALSE(server->ok());

    ASSERT_TRUE(pg.start(&error)) << error;
    server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    pushed = forwardPending(*local, *server);
    ASSERT_TRUE(pushed.ok) << pushed.error;
    EXPECT_EQ(pushed.sent, 251);
    EXPECT_EQ(pushed.waiting, 0);
    EXPECT_EQ(serverLines(), lines(2, 254));
    EXPECT_EQ(scalar(pg, "SELECT count(DISTINCT uuid) || ',' || count(*) FROM readings"), "253,253");
    EXPECT_EQ(scalar(pg, "SELECT count(*) FROM calibrations"), "1");
    EXPECT_EQ(scalar(pg, "SELECT count(*) FROM sessions"), "1");
}

// The server committed a batch but the bench went down before marking it sent: the next pass
// sends it again, and the server keeps one of each.
TEST_F(ForwardingTest, ABatchTheServerHasButTheBenchDidNotMarkArrivesOnce)
{
    std::string error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    log(5);
    const PendingRecords batch = local->pending(100, &error);
    ASSERT_EQ(batch.readings.size(), 5u) << error;
    ASSERT_TRUE(server->addBatch(batch, &error)) << error;

    const PushResult pushed = forwardPending(*local, *server);
    ASSERT_TRUE(pushed.ok) << pushed.error;
    EXPECT_EQ(pushed.sent, 6);
    EXPECT_EQ(pushed.waiting, 0);
    EXPECT_EQ(server->readingCount(&error), 5) << error;
    EXPECT_EQ(serverLines(), lines(2, 6));
}

// A reading row as the first schema took it, what the reading lacked as 0 or '' (program version
// '' for one imported from its log).
void insertFirstSchemaReading(PgServer& pg, const std::string& uuid, const std::string& host, int line,
                              const std::string& timestamp, const std::string& programVersion)
{
    std::string error;
    pg.query("INSERT INTO readings (uuid, session_uuid, log_path, log_line, coupon, serial, \"timestamp\","
             " time_iso_text, verdict, average, minimum, maximum, nominal, lower, upper, differential, trace, space,"
             " channel, averaging, filter_on, filter_width_ps, dielectric, window_start, window_end, coupon_start,"
             " coupon_end, zero, cal_mode, last_cal_iso_text, model, link, program_version, host, image_path, csv_path)"
             " VALUES ($1, 's-1', 'sessions/S-17/S-17_log.csv', $3::integer, 'L3-DIFF', '', $4, '', 'PASS', 100, 99,"
             " 101, 100, 90, 110, true, 0, 0, CASE WHEN $5 = '' THEN '' ELSE 'DIFF' END,"
             " CASE WHEN $5 = '' THEN 0 ELSE 16 END, false, 0, CASE WHEN $5 = '' THEN 0 ELSE 4.2 END, 0, 0, 0, 0, 0,"
             " '', '', '', '', $5, $2, '', '')",
             {uuid, host, std::to_string(line), timestamp, programVersion}, &error);
    EXPECT_EQ(error, "");
}

void insertFirstSchemaVoid(PgServer& pg, const std::string& uuid, int line)
{
    std::string error;
    pg.query("INSERT INTO voids (uuid, log_path, log_line, time_iso_text, reason)"
             " VALUES ($1, 'sessions/S-17/S-17_log.csv', $2::integer, '', 'voided')",
             {uuid, std::to_string(line)}, &error);
    EXPECT_EQ(error, "");
}

// A server of the first schema, as the recovery of a moved store left it (each of bench-3's
// readings twice, the copy imported from the log after the one the bench stored), brought up to
// date: one row a bench's log line, the bench's own copy kept; an imported reading's unknowns
// NULL; a void names its reading when its log and line tell one reading. Then a log imported
// again adds nothing, and its void finds the reading the server kept.
TEST(ServerStoreSchema, AServerOfTheFirstSchemaIsBroughtUpToDateAndItsDoublesGo)
{
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    {
        auto db = PgConnection::open({{"host", pg.socketDir().string()},
                                      {"port", std::to_string(pg.port())},
                                      {"user", "postgres"},
                                      {"dbname", "kelvaro"}});
        ASSERT_TRUE(db->ok()) << db->error();
        PgResult made = db->exec(serverSchemaSteps()[0]);
        ASSERT_TRUE(made.ok()) << made.error();
        PgResult version = db->exec("CREATE TABLE kelvaro_schema (version integer NOT NULL);"
                                    "INSERT INTO kelvaro_schema (version) VALUES (1)");
        ASSERT_TRUE(version.ok()) << version.error();
    }
    const std::string t2 = "2026/DEC/14 09:06:01", t3 = "2026/DEC/14 09:07:01";
    insertFirstSchemaReading(pg, "r-2", "bench-3", 2, t2, "1.4.0");
    insertFirstSchemaReading(pg, "r-3", "bench-3", 3, t3, "1.4.0");
    insertFirstSchemaReading(pg, "r-2-copy", "bench-3", 2, t2, "");
    insertFirstSchemaReading(pg, "r-3-copy", "bench-3", 3, t3, "");
    insertFirstSchemaReading(pg, "r-4-only", "bench-3", 4, "2026/DEC/14 09:08:01", "");
    // Another bench, logging with the same definitions: the same log path and lines.
    insertFirstSchemaReading(pg, "b4-2", "bench-4", 2, "2026/DEC/15 10:00:00", "1.4.0");
    insertFirstSchemaVoid(pg, "v-3", 3);
    insertFirstSchemaVoid(pg, "v-3-copy", 3);
    insertFirstSchemaVoid(pg, "v-2", 2);   // line 2 of two benches: which reading cannot be told

    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    EXPECT_EQ(scalar(pg, "SELECT string_agg(version::text, ',') FROM kelvaro_schema"),
              std::to_string(kServerSchemaVersion));
    EXPECT_EQ(scalar(pg, "SELECT string_agg(uuid, ',' ORDER BY id) FROM readings"), "r-2,r-3,r-4-only,b4-2");
    EXPECT_EQ(scalar(pg, "SELECT dielectric || '|' || averaging || '|' || channel FROM readings WHERE uuid = 'r-2'"),
              "4.2|16|DIFF");
    EXPECT_EQ(scalar(pg, "SELECT (dielectric IS NULL) || '|' || (averaging IS NULL) || '|' || (channel IS NULL) || '|'"
                         " || (window_start IS NULL) || '|' || (zero IS NULL) || '|' || (program_version IS NULL)"
                         " || '|' || average FROM readings WHERE uuid = 'r-4-only'"),
              "true|true|true|true|true|true|100");
    // The readings of before have no findings, and name no operator.
    EXPECT_EQ(scalar(pg, "SELECT count(*) FROM readings WHERE validity IS NULL AND decision_rule IS NULL"
                         " AND margin IS NULL AND samples_outside IS NULL AND operator_badge IS NULL"
                         " AND instrument_serial IS NULL"),
              "4");
    EXPECT_EQ(scalar(pg, "SELECT string_agg(uuid || ':' || coalesce(reading_uuid, '-') || ':' || coalesce(host, '-'),"
                         " ',' ORDER BY id) FROM voids"),
              "v-3:r-3:bench-3,v-2:-:-");

    // The log imported into a new store on bench-3 and pushed: its ids are made from the log now.
    PendingRecords again;
    for (const auto& [line, stamp] : {std::pair{2, t2}, std::pair{3, t3}}) {
        StoredReading r = reading("", "s-1", line);
        r.host = "bench-3";
        r.timestamp = stamp;
        r.programVersion.reset();
        r.dielectric.reset();
        r.uuid = readingUuid(r.host, r.logPath, r.logLine, r.timestamp);
        again.readings.emplace_back(line, r);
    }
    StoredVoid v;
    v.logPath = "sessions/S-17/S-17_log.csv";
    v.logLine = 3;
    v.host = "bench-3";
    v.readingUuid = again.readings[1].second.uuid;
    v.readingTimestamp = t3;
    v.uuid = voidUuid(v);
    again.voids.emplace_back(1, v);
    ASSERT_TRUE(server->addBatch(again, &error)) << error;
    EXPECT_EQ(server->readingCount(&error), 4) << error;
    EXPECT_EQ(scalar(pg, "SELECT dielectric FROM readings WHERE uuid = 'r-3'"), "4.2");
    EXPECT_EQ(scalar(pg, "SELECT count(*) FROM voids"), "2");
}

// Two benches log with the same definitions, so the same log path and lines: each void names
// its own bench's reading, and one sent twice arrives once.
TEST(ServerStoreBatch, AVoidNamesItsReadingAndBench)
{
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    PendingRecords batch;
    for (const char* bench : {"bench-3", "bench-4"}) {
        StoredReading r = reading("", "s-1", 2);
        r.host = bench;
        r.uuid = readingUuid(r.host, r.logPath, r.logLine, r.timestamp);
        batch.readings.emplace_back(1, r);
        StoredVoid v;
        v.logPath = r.logPath;
        v.logLine = 2;
        v.reason = "probe slipped";
        v.host = bench;
        v.readingUuid = r.uuid;
        v.readingTimestamp = r.timestamp;
        v.uuid = voidUuid(v);
        batch.voids.emplace_back(1, v);
    }
    ASSERT_TRUE(server->addBatch(batch, &error)) << error;
    ASSERT_TRUE(server->addBatch(batch, &error)) << error;
    EXPECT_EQ(scalar(pg, "SELECT count(*) FROM voids"), "2");
    EXPECT_EQ(scalar(pg, "SELECT string_agg(v.host || '=' || r.host, ',' ORDER BY v.host) FROM voids v"
                         " JOIN readings r ON r.uuid = v.reading_uuid"),
              "bench-3=bench-3,bench-4=bench-4");
    // A void whose reading is not known to the bench still arrives, naming none.
    PendingRecords orphan;
    StoredVoid v;
    v.uuid = "v-orphan";
    v.logPath = "sessions/S-17/S-17_log.csv";
    v.logLine = 9;
    v.host = "bench-3";
    orphan.voids.emplace_back(1, v);
    ASSERT_TRUE(server->addBatch(orphan, &error)) << error;
    EXPECT_EQ(scalar(pg, "SELECT (reading_uuid IS NULL) || '|' || host FROM voids WHERE uuid = 'v-orphan'"),
              "true|bench-3");
}

// A reading the server has without its session (stored by a bench whose store was busy as the
// session started) gains it when it comes again with one; one whose session is there keeps it,
// and nothing else of a reading the server has changes.
TEST(ServerStoreBatch, AReadingWithoutItsSessionGainsItWhenSentAgain)
{
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_NE(server, nullptr) << error;
    PendingRecords first;
    first.sessions.emplace_back(1, session("s-1"));
    first.readings.emplace_back(1, reading("r-1", "", 2));
    first.readings.emplace_back(2, reading("r-2", "s-1", 3));
    ASSERT_TRUE(server->addBatch(first, &error)) << error;

    PendingRecords again;
    again.sessions.emplace_back(2, session("s-2"));
    StoredReading joined = reading("r-1", "s-2", 2);
    joined.dielectric.reset();   // an imported copy: it replaces nothing else
    again.readings.emplace_back(1, joined);
    again.readings.emplace_back(2, reading("r-2", "s-2", 3));
    ASSERT_TRUE(server->addBatch(again, &error)) << error;
    EXPECT_EQ(scalar(pg, "SELECT string_agg(uuid || ':' || session_uuid || ':' || dielectric, ',' ORDER BY id)"
                         " FROM readings"),
              "r-1:s-2:4.2,r-2:s-1:4.2");
}

}  // namespace
}  // namespace kelvaro
