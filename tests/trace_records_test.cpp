// The records that make a reading traceable: verifications on a standard, supervisors' overrides,
// the audit trail and an external calibration's values, in the local store and forwarded once
// each to a real PostgreSQL server; and the readings taken under one calibration or since one
// verification.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pg_server.h"
#include "store/results_store.h"
#include "store/results_tool.h"
#include "store/server_store.h"
#include "test_support.h"

namespace kelvaro {
namespace {

using test::PgServer;

// The path is relative, so the store lies in the current directory, where the results tool finds
// it too. A function that returns a value cannot use ASSERT, so a failed open is only recorded
// here and each caller must check the pointer before using it.
std::unique_ptr<ResultsStore> openStore()
{
    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    EXPECT_TRUE(store) << error;
    return store;
}

// The single-ended and differential values all differ, so two columns swapped on the way in or out
// would show. The fractions (.25, .5, .125) are exact in binary, which lets the tests compare them
// for equality and as text on the server.
StoredCalibration externalCalibration()
{
    StoredCalibration c;
    c.timeIso = "2026-12-14T08:00:00+01:00";
    c.kind = "external";
    c.channel = "DIFF";
    c.amplitudeCoax = 1510.25;
    c.amplitudeTwinax = 1498.5;
    c.delay = 311;
    c.outcome = "DONE";
    c.model = "Q4";
    c.link = "ftdi";
    c.host = "bench-3";
    c.extDelayDiff = 311;
    c.extDelaySe = 305;
    c.extOpenDiff = 402;
    c.extOpenSe = 398;
    c.extCoaxDiff = 1510.25;
    c.extTwinaxDiff = 1498.5;
    c.extCoaxSe = 1502.125;
    c.extTwinaxSe = 1490.0;
    return c;
}

// With withCg this is a study of 25 repeats that has capability figures; without it, a check of 10
// repeats whose cg and cgk stay unset. The numbers fit together: the deviation is 50.2 - 50.02 =
// 0.18, and with a tolerance of 10 and an sd of 0.1, 0.2 * 10 / (6 * 0.1) = 10/3 and (0.1 * 10 -
// 0.18) / (3 * 0.1) = 8.2/3.
StoredVerification verification(const char* outcome, bool withCg)
{
    StoredVerification v;
    v.timeIso = "2026-12-14T08:30:00+01:00";
    v.operatorBadge = "OP-12";
    v.channel = "CH1";
    v.standardName = "50 Ohm load, CS-1";
    v.certificate = "CAL-2026-0815";
    v.nominal = 50.02;
    v.tolerance = 0.5;
    v.repeats = withCg ? 25 : 10;
    v.mean = 50.2;
    v.deviation = 0.18;
    v.sd = 0.1;
    v.outcome = outcome;
    if (withCg) {
        v.couponTolerance = 10;
        v.cg = 10.0 / 3;
        v.cgk = 8.2 / 3;
    }
    v.model = "Q4";
    v.link = "ftdi";
    v.host = "bench-3";
    return v;
}

StoredReading reading(int line, const std::optional<std::string>& calibration,
                      const std::optional<std::string>& verification)
{
    StoredReading r;
    r.sessionUuid = "s-1";
    r.logPath = "sessions/Q/_log.csv";
    r.logLine = line;
    r.serial = "SN-" + std::to_string(line);
    r.timestamp = "2026/DEC/14 09:0" + std::to_string(line) + ":00";
    r.timeIso = "2026-12-14T09:0" + std::to_string(line) + ":00+01:00";
    r.verdict = "PASS";
    r.average = 50.1;
    r.host = "bench-3";
    r.calibrationId = calibration;
    r.verificationId = verification;
    return r;
}

// Keeps the order of the rows, so comparing with a list of lines checks the order of the readings
// as well as which were found.
std::vector<int> linesOf(const std::vector<ReadingRow>& rows)
{
    std::vector<int> lines;
    for (const ReadingRow& r : rows) lines.push_back(r.reading.logLine);
    return lines;
}

TEST(TraceRecords, EachComesBackAndTheReadingsOfACalibrationOrVerificationAreFound)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    StoredCalibration first = externalCalibration();
    StoredCalibration second = externalCalibration();
    second.timeIso = "2026-12-15T08:00:00+01:00";
    // This value tells the second calibration from the first when the last one is looked up below.
    second.extCoaxSe = 1600.0;
    StoredCalibration failed = externalCalibration();
    failed.outcome = "FAILED";
    StoredCalibration internal = externalCalibration();
    internal.kind = "internal";
    // The loop goes over pointers so that the named variables themselves are passed to the store:
    // their uuids are what the readings and filters below refer to.
    for (StoredCalibration* c : {&first, &second, &failed, &internal}) ASSERT_TRUE(store->addCalibration(*c, &error)) << error;
    // Both verifications carry the same time, so what makes the second one the last is that it is
    // added later.
    StoredVerification passed = verification("PASS", true), later = verification("FAIL", false);
    ASSERT_TRUE(store->addVerification(passed, &error)) << error;
    EXPECT_EQ(passed.uuid.size(), 36u);

    std::vector<StoredReading> readings = {reading(2, first.uuid, passed.uuid), reading(3, first.uuid, passed.uuid),
                                           reading(4, second.uuid, passed.uuid), reading(5, std::nullopt, std::nullopt)};
    for (StoredReading& r : readings) ASSERT_TRUE(store->addReading(r, &error)) << error;
    ASSERT_TRUE(store->addVerification(later, &error)) << error;
    StoredReading afterFail = reading(6, second.uuid, later.uuid);
    ASSERT_TRUE(store->addReading(afterFail, &error)) << error;

    // The last external calibration done keeps every value it measured; the failed one after it
    // is not one to use.
    const std::optional<StoredCalibration> last = store->lastCalibration("external", &error);
    ASSERT_TRUE(last) << error;
    EXPECT_EQ(last->uuid, second.uuid);
    EXPECT_EQ(last->extCoaxSe, 1600.0);
    EXPECT_EQ(last->extTwinaxSe, 1490.0);
    EXPECT_EQ(last->extOpenDiff, 402);
    EXPECT_EQ(last->extDelaySe, 305);
    EXPECT_EQ(store->lastCalibration("internal", &error)->uuid, internal.uuid);
    EXPECT_FALSE(store->lastCalibration("none such", &error));

    const std::optional<StoredVerification> v = store->lastVerification(&error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->uuid, later.uuid);
    EXPECT_EQ(v->outcome, "FAIL");
    // A figure that was never worked out comes back unset, not as zero.
    EXPECT_FALSE(v->cg);
    EXPECT_EQ(v->sd, 0.1);

    struct Case {
        const char* name;
        ReadingFilter filter;
        std::vector<int> lines;
    };
    // A reading is found by the ids it carries, so "since" a verification reaches only as far as
    // the next one: sincePassed gives 2, 3 and 4 but not 6. Two ids in one filter must both match:
    // {4, 6} under the second calibration and {2, 3, 4} since the passed verification leave only
    // {4}.
    ReadingFilter underFirst, underSecond, sincePassed, sinceLater, both;
    underFirst.calibrationId = first.uuid;
    underSecond.calibrationId = second.uuid;
    sincePassed.verificationId = passed.uuid;
    sinceLater.verificationId = later.uuid;
    both.calibrationId = second.uuid;
    both.verificationId = passed.uuid;
    for (const Case& c : std::vector<Case>{{"under the first calibration", underFirst, {2, 3}},
                                           {"under the second", underSecond, {4, 6}},
                                           {"since the passed verification", sincePassed, {2, 3, 4}},
                                           {"since the failed one", sinceLater, {6}},
                                           {"both", both, {4}}}) {
        const std::vector<ReadingRow> rows = store->readings(c.filter, &error);
        // A failed query could also return no rows, so the error text is checked apart from the
        // lines.
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(linesOf(rows), c.lines) << c.name;
    }
    const std::vector<ReadingRow> all = store->readings({}, &error);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].reading.calibrationId, first.uuid);
    EXPECT_EQ(all[0].reading.verificationId, passed.uuid);
    EXPECT_FALSE(all[3].reading.calibrationId);
    EXPECT_FALSE(all[3].reading.verificationId);

    // The tool asks the same of the store; its listing's columns stay as they were.
    store.reset();
    // Each case gives an option, an id and the number of readings expected. The test's own store
    // is closed first, and the tool opens the file for itself.
    for (const auto& [option, id, lines] :
         {std::tuple{"--calibration", first.uuid, 2}, std::tuple{"--since-verification", later.uuid, 1},
          std::tuple{"--since-verification", passed.uuid, 3}, std::tuple{"--verification", later.uuid, 1},
          std::tuple{"--calibration", std::string("none such"), 0}}) {
        std::ostringstream out, err;
        // An id that matches nothing is not an error: the tool still returns 0 and prints just the
        // header.
        EXPECT_EQ(runResultsTool({"readings", option, id}, out, err), 0) << err.str();
        const std::vector<std::string> listed = test::lines(out.str());
        // One line more than the readings, for the header.
        ASSERT_EQ(listed.size(), static_cast<size_t>(lines) + 1) << option << " " << id;
        EXPECT_EQ(listed[0].find("calibration_id"), std::string::npos);
    }
}

// Two rules of the store: an audit record can be neither changed nor deleted, even by direct SQL,
// while an override may be stored again under its uuid, but only to raise its count of readings
// used.
TEST(TraceRecords, AuditRecordsAreOnlyEverAddedAndAnOverrideCountsItsReadings)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    std::vector<StoredAudit> changes;
    for (const auto& [what, from, to] : {std::tuple{"Upper limit", "55", "56.5"}, std::tuple{"Channel", "DIFF", "CH1"},
                                          std::tuple{"Probe or cable changed", "", "new PP-1S probe"}}) {
        StoredAudit a;
        a.timeIso = "2026-12-14T09:00:00+01:00";
        a.operatorBadge = "OP-12";
        a.what = what;
        a.oldValue = from;
        a.newValue = to;
        a.sessionUuid = "s-1";
        a.host = "bench-3";
        ASSERT_TRUE(store->addAudit(a, &error)) << error;
        changes.push_back(a);
    }
    // The store itself refuses to change or take back an audit record.
    for (const char* sql : {"UPDATE audits SET new_value = '60'", "DELETE FROM audits WHERE what = 'Channel'",
                            "UPDATE audits SET uuid = 'x'"}) {
        // The three statements try a value, a whole record and the record's identity. The message
        // is checked too, since a mistake in the SQL would also make the statement fail.
        EXPECT_FALSE(store->execForTesting(sql, &error)) << sql;
        EXPECT_NE(error.find("audit records are only ever added"), std::string::npos) << error;
    }
    // The three records have the same time and come back in the order they were added, with the
    // values they had before the refused statements.
    const std::vector<StoredAudit> kept = store->audits(&error);
    ASSERT_EQ(kept.size(), 3u) << error;
    EXPECT_EQ(kept[0].newValue, "56.5");
    EXPECT_EQ(kept[1].what, "Channel");
    EXPECT_EQ(kept[2].oldValue, "");

    StoredOverride o;
    o.timeIso = "2026-12-14T10:00:00+01:00";
    o.badge = "SUP-7";
    o.operatorBadge = "OP-12";
    o.reason = "verification standard out for recertification";
    o.readingsAllowed = 3;
    ASSERT_TRUE(store->addOverride(o, &error)) << error;
    // The batch also holds the three audit records, four in all and within the limit of 10, so
    // marking it leaves nothing pending.
    PendingRecords waiting = store->pending(10, &error);
    ASSERT_EQ(waiting.overrides.size(), 1u);
    ASSERT_TRUE(store->markForwarded(waiting, &error)) << error;
    EXPECT_EQ(store->pendingCount(&error), 0);

    // A reading used under it: stored again, sent again with its count; a smaller count sent
    // late changes nothing.
    o.readingsUsed = 2;
    // The uuid is the same as before, so this updates the stored override and puts it back among
    // the pending records.
    ASSERT_TRUE(store->addOverride(o, &error)) << error;
    o.readingsUsed = 1;
    o.reason = "changed";
    ASSERT_TRUE(store->addOverride(o, &error)) << error;
    waiting = store->pending(10, &error);
    ASSERT_EQ(waiting.overrides.size(), 1u);
    // The count is the larger of 2 and 1, and the reason is still the first one: storing an
    // override again does not rewrite why it was given.
    EXPECT_EQ(waiting.overrides[0].second.readingsUsed, 2);
    EXPECT_EQ(waiting.overrides[0].second.reason, "verification standard out for recertification");
    EXPECT_EQ(waiting.overrides[0].second.readingsAllowed, 3);
    // Used once more while it was on its way: it waits to be sent again.
    o.readingsUsed = 3;
    ASSERT_TRUE(store->addOverride(o, &error)) << error;
    // The batch was taken when the count was 2 and the store now holds 3. Marking it must not
    // settle the newer count, or the server would be left at 2.
    ASSERT_TRUE(store->markForwarded(waiting, &error)) << error;
    EXPECT_EQ(store->pending(10, &error).overrides.size(), 1u);
}

// Every kind of record arrives on the server once, with its values; an override's count follows
// it there; the server too keeps its audit records from being changed.
TEST(TraceRecords, TheyAreForwardedOnceEach)
{
    // Declared before the connection and the store, so it is destroyed after them and the server
    // outlives its client.
    PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.start(&error)) << error;
    auto server = ServerStore::connect(pg.url(), &error);
    ASSERT_TRUE(server) << error;
    auto store = openStore();
    ASSERT_TRUE(store);

    StoredCalibration cal = externalCalibration();
    ASSERT_TRUE(store->addCalibration(cal, &error)) << error;
    StoredVerification v = verification("PASS", true);
    ASSERT_TRUE(store->addVerification(v, &error)) << error;
    // The reading names the calibration and the verification by uuid, so both must have been added
    // before it.
    StoredReading r = reading(2, cal.uuid, v.uuid);
    ASSERT_TRUE(store->addReading(r, &error)) << error;
    StoredOverride o;
    o.timeIso = "2026-12-14T10:00:00+01:00";
    o.badge = "SUP-7";
    o.reason = "standard away";
    o.readingsAllowed = 2;
    o.host = "bench-3";
    ASSERT_TRUE(store->addOverride(o, &error)) << error;
    StoredAudit a;
    a.timeIso = "not a time";   // kept as text, NULL as an instant: it holds nothing back
    a.what = "Lower limit";
    a.oldValue = "45";
    a.newValue = "44";
    ASSERT_TRUE(store->addAudit(a, &error)) << error;

    PushResult pushed = forwardPending(*store, *server);
    ASSERT_TRUE(pushed.ok) << pushed.error;
    // One record of each of the five kinds; the audit record with the unreadable time is among
    // them.
    EXPECT_EQ(pushed.sent, 5);
    EXPECT_EQ(pushed.waiting, 0);

    // Asks the server directly, not through ServerStore, and returns the first column of the first
    // row. No row gives an empty string, which none of the expected values is.
    auto scalar = [&](const std::string& sql) {
        const auto rows = pg.query(sql, {}, &error);
        EXPECT_EQ(error, "") << sql;
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
    };
    // In SQL, joining with NULL gives NULL, so a single value lost on the way spoils the whole
    // string and fails the comparison.
    EXPECT_EQ(scalar("SELECT ext_coax_se || '|' || ext_open_diff || '|' || ext_delay_se FROM calibrations"),
              "1502.125|402|305");
    // PostgreSQL rounds to a number of places only for numeric, hence the cast; 10/3 becomes
    // 3.3333.
    EXPECT_EQ(scalar("SELECT standard_name || '|' || certificate || '|' || repeats || '|' || outcome || '|' ||"
                     " round(cg::numeric, 4) || '|' || (time_iso IS NOT NULL) FROM verifications"),
              "50 Ohm load, CS-1|CAL-2026-0815|25|PASS|3.3333|true");
    // The links hold on the server because the records keep their local uuids there.
    EXPECT_EQ(scalar("SELECT count(*) FROM readings WHERE calibration_id = '" + cal.uuid + "' AND verification_id = '" +
                     v.uuid + "'"),
              "1");
    EXPECT_EQ(scalar("SELECT (time_iso IS NULL) || '|' || time_iso_text || '|' || new_value FROM audits"),
              "true|not a time|44");

    // The override used twice, and the whole store sent again as after a crash: one row each.
    o.readingsUsed = 2;
    ASSERT_TRUE(store->addOverride(o, &error)) << error;
    // Clearing the flags puts the store where a crash would leave it after the server took the
    // records but before they were marked as sent. The override is not in the list because its
    // higher count has already made it pending. Audit records allow this update: the guard covers
    // what they record, not whether they were forwarded.
    ASSERT_TRUE(store->execForTesting("UPDATE verifications SET forwarded = 0; UPDATE audits SET forwarded = 0;"
                                      " UPDATE readings SET forwarded = 0; UPDATE calibrations SET forwarded = 0",
                                      &error))
        << error;
    pushed = forwardPending(*store, *server);
    ASSERT_TRUE(pushed.ok) << pushed.error;
    EXPECT_EQ(pushed.waiting, 0);
    // A record sent twice is recognised by the server and stays a single row.
    for (const char* table : {"calibrations", "verifications", "readings", "overrides", "audits"})
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "1") << table;
    // The second sending updated the override's row in place, from 0 used to 2.
    EXPECT_EQ(scalar("SELECT readings_used FROM overrides"), "2");

    // Sent straight to the server, so the refusal comes from the database itself and holds for any
    // client that writes to it.
    pg.query("UPDATE audits SET new_value = '60'", {}, &error);
    EXPECT_NE(error.find("audit records are only ever added"), std::string::npos) << error;
    pg.query("DELETE FROM audits", {}, &error);
    EXPECT_NE(error.find("audit records are only ever added"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelvaro
