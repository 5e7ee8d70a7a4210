// The local results store: what goes in comes out, files it must not touch, concurrent writers,
// a full disk, a killed program, the listings' filters and the forwarding queue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "old_store.h"
#include "base/time_text.h"
#include "store/record_ids.h"
#include "store/results_store.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// Drives ResultsStore through its public calls on real SQLite files in the working directory, and
// checks the outcome through the same store, a second connection or another process. Builders make
// records in which the uuid is left empty; addSession and addReading write the id back into the
// caller's record, so a session goes in before the readings that are to carry its uuid. Readings
// are told apart by log path and log line, so fixtures give each new reading a line of its own.
// Row ids count up from 1 in order of insertion and many expectations name them outright, so
// reordering a fixture changes the expected lists. Tests count rows exactly and therefore need a
// directory without a store left by an earlier test.
StoredReading fullReading(const std::string& sessionUuid, const std::string& logPath, int line)
{
    StoredReading r;
    r.sessionUuid = sessionUuid;
    r.logPath = logPath;
    r.logLine = line;
    // The comma and quotes here, and the line break in the serial below, are characters that a
    // store building its SQL or text by hand would mangle.
    r.coupon = "L1, \"outer\"";
    r.serial = "SN-7\nsecond line";
    // The same moment twice: the log's own stamp, which goes into the reading's id, and the ISO
    // form with its offset, which the time filters compare.
    r.timestamp = "2026/DEC/14 09:05:07";
    r.timeIso = "2026-12-14T09:05:07+01:00";
    r.verdict = "FAIL";
    // Carries as many digits as a double can hold. The comparison is exact, so a store that passed
    // the value through shortened text would fail.
    r.average = 50.123456789012345;
    r.minimum = 48.5;
    r.maximum = 53.25;
    r.nominal = 50;
    r.lower = 45;
    r.upper = 55.000001;
    r.differential = true;
    r.trace = 5.5;
    r.space = 6.25;
    r.channel = "DIFF";
    r.averaging = 16;
    r.filterOn = true;
    r.filterWidthPs = 35;
    r.dielectric = 4.2;
    r.windowStart = 0.5;
    r.windowEnd = 10.75;
    r.couponStart = 1.5;
    r.couponEnd = 7.125;
    // Negative and exactly representable in binary, so a lost sign shows up and rounding cannot be
    // blamed for a difference.
    r.zero = -0.0625;
    r.calMode = "external";
    r.lastCalIso = "2026-12-14T08:00:00+01:00";
    r.model = "Q4";
    r.link = "ftdi";
    r.programVersion = "2.7.1.1";
    r.host = "bench-3";
    r.imagePath = "sessions/B1/L1_20261214_090507.png";
    r.csvPath = "waveforms/L1.csv";
    r.validity = "VALID";
    r.reason = "FAIL at 63 % (104.2 in): 109.7 Ohm, 0.3 over 110.0";
    r.worstIn = 104.2;
    r.worstPercent = 63.25;
    r.worstValue = 109.7;
    r.margin = -0.3;
    r.samplesOutside = 4;
    r.decisionRule = "bands";
    r.uncertainty = 0.5;
    r.operatorBadge = "OP-17";
    r.instrumentSerial = "EZ-0042";
    return r;
}

// A reading as a store of before the judgement's findings (and who measured) holds it.
StoredReading withoutFindings(StoredReading r)
{
    // Absent is not the same as empty: an optional without a value compares unequal to one holding
    // "" or 0, so an upgrade that filled these columns with defaults would be caught. The record
    // is taken by value, so the caller's copy keeps its findings.
    r.operatorBadge = r.instrumentSerial = std::nullopt;
    r.validity = r.reason = r.decisionRule = std::nullopt;
    r.worstIn = r.worstPercent = r.worstValue = r.margin = r.uncertainty = std::nullopt;
    r.samplesOutside = std::nullopt;
    return r;
}

// Uses EXPECT throughout, so one run reports all the fields that differ. Numbers are compared for
// equality, without a tolerance. The list is kept by hand: a field added to StoredReading goes
// untested until it is set in fullReading and compared here; calibrationId, for one, is not
// compared.
void expectSameReading(const StoredReading& a, const StoredReading& b)
{
    // Holds only if one side is the very record that was handed to addReading, since that call
    // fills in the id.
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.sessionUuid, b.sessionUuid);
    EXPECT_EQ(a.logPath, b.logPath);
    EXPECT_EQ(a.logLine, b.logLine);
    EXPECT_EQ(a.coupon, b.coupon);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_EQ(a.timeIso, b.timeIso);
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.average, b.average);
    EXPECT_EQ(a.minimum, b.minimum);
    EXPECT_EQ(a.maximum, b.maximum);
    EXPECT_EQ(a.nominal, b.nominal);
    EXPECT_EQ(a.lower, b.lower);
    EXPECT_EQ(a.upper, b.upper);
    EXPECT_EQ(a.differential, b.differential);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_EQ(a.space, b.space);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.averaging, b.averaging);
    EXPECT_EQ(a.filterOn, b.filterOn);
    EXPECT_EQ(a.filterWidthPs, b.filterWidthPs);
    EXPECT_EQ(a.dielectric, b.dielectric);
    EXPECT_EQ(a.windowStart, b.windowStart);
    EXPECT_EQ(a.windowEnd, b.windowEnd);
    EXPECT_EQ(a.couponStart, b.couponStart);
    EXPECT_EQ(a.couponEnd, b.couponEnd);
    EXPECT_EQ(a.zero, b.zero);
    EXPECT_EQ(a.calMode, b.calMode);
    EXPECT_EQ(a.lastCalIso, b.lastCalIso);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.link, b.link);
    EXPECT_EQ(a.programVersion, b.programVersion);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.imagePath, b.imagePath);
    EXPECT_EQ(a.csvPath, b.csvPath);
    EXPECT_EQ(a.validity, b.validity);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.worstIn, b.worstIn);
    EXPECT_EQ(a.worstPercent, b.worstPercent);
    EXPECT_EQ(a.worstValue, b.worstValue);
    EXPECT_EQ(a.margin, b.margin);
    EXPECT_EQ(a.samplesOutside, b.samplesOutside);
    EXPECT_EQ(a.decisionRule, b.decisionRule);
    EXPECT_EQ(a.uncertainty, b.uncertainty);
    EXPECT_EQ(a.operatorBadge, b.operatorBadge);
    EXPECT_EQ(a.instrumentSerial, b.instrumentSerial);
}

// Sessions made here differ only in ID and log path, so a test that filters on the board has to
// change boardId itself. The uuid stays empty until addSession sets it.
StoredSession definedSession(const std::string& id, const std::string& logPath)
{
    StoredSession s;
    s.kind = "defined";
    s.sessionId = id;
    s.boardId = "B1";
    s.customer = "Acme, Inc.";
    s.part = "P-100";
    s.revision = "C";
    s.startedIso = "2026-12-14T09:00:00+01:00";
    s.logPath = logPath;
    s.host = "bench-3";
    s.programVersion = "2.7.1.1";
    s.model = "Q4";
    s.link = "ftdi";
    return s;
}

// ASSERT_TRUE returns from a void function only, so this helper reports a failed open with EXPECT
// and may still return null. Callers have to assert the pointer before they use it. The store
// closes when the pointer is destroyed or reset.
std::unique_ptr<ResultsStore> openStore(const std::string& path = "results.sqlite")
{
    std::string error;
    auto store = ResultsStore::open(path, &error);
    EXPECT_TRUE(store) << error;
    return store;
}

// The integrity check's answer on a separate connection.
std::string integrity(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string answer = "did not open";
    // Read-only, so the check can neither create a missing file nor change the one under test; a
    // missing file gives "did not open".
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
        // into the string first. If preparing failed, st is null, the step returns an error code
        // and the answer becomes "no answer". A sound file yields the single row "ok".
        answer = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "no answer";
        sqlite3_finalize(st);
    }
    // Also needed after a failed open, which usually still hands out a handle. The statement has
    // to be finalized by now, or sqlite3_close would refuse with SQLITE_BUSY.
    sqlite3_close(db);
    return answer;
}

// Writes in an inner scope so that the first store is closed, then reads through a new one: what
// comes back must have been in the file, not in the first object's memory. The blank in the
// session ID and path is part of the check.
TEST(StoreRecords, FullReadingAndSessionComeBackAfterReopening)
{
    StoredSession s = definedSession("S 1", "sessions/S 1/S 1_log.csv");
    StoredReading r = fullReading("", "sessions/S 1/S 1_log.csv", 2);
    {
        auto store = openStore();
        ASSERT_TRUE(store);
        std::string error;
        ASSERT_TRUE(store->addSession(s, &error)) << error;
        // The session's uuid exists only once addSession has returned; copied any earlier, it
        // would be empty and the reading would not join its session.
        r.sessionUuid = s.uuid;
        ASSERT_TRUE(store->addReading(r, &error)) << error;
    }
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    const std::vector<ReadingRow> rows = store->readings({}, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(rows.size(), 1u);
    expectSameReading(rows[0].reading, r);
    const StoredSession& joined = rows[0].session;
    EXPECT_EQ(joined.uuid, s.uuid);
    EXPECT_EQ(joined.kind, "defined");
    EXPECT_EQ(joined.sessionId, "S 1");
    EXPECT_EQ(joined.customer, "Acme, Inc.");
    EXPECT_EQ(joined.revision, "C");
    EXPECT_EQ(joined.startedIso, s.startedIso);
    EXPECT_EQ(joined.link, "ftdi");
    const std::vector<StoredSession> ofLog = store->sessionsOfLog("sessions/S 1/S 1_log.csv", &error);
    ASSERT_EQ(ofLog.size(), 1u);
    EXPECT_EQ(ofLog[0].uuid, s.uuid);
    // A log without sessions is an empty list, not a failure.
    EXPECT_TRUE(store->sessionsOfLog("sessions/other/other_log.csv", &error).empty());
    // The store is still open here, so the check runs beside a live connection.
    EXPECT_EQ(integrity("results.sqlite"), "ok");
}

TEST(StoreRecords, UuidsAreRandomVersionFourInLowerCase)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string u = newUuid();
        ASSERT_EQ(u.size(), 36u);
        for (size_t c = 0; c < u.size(); ++c) {
            // The groups are 8-4-4-4-12 digits long, which puts the dashes at 8, 8+1+4=13, 18 and
            // 23.
            if (c == 8 || c == 13 || c == 18 || c == 23) {
                EXPECT_EQ(u[c], '-') << u;
            } else {
                // The cast matters: passing a negative char to isxdigit or isupper is undefined
                // behaviour.
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(u[c])) && !std::isupper(static_cast<unsigned char>(u[c]))) << u;
            }
        }
        // The first digit of the third group holds the version. The first digit of the fourth, at
        // index 19, holds the variant in its top two bits, 10xx, which leaves 8, 9, a and b.
        EXPECT_EQ(u[14], '4') << u;
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        seen.insert(u);
    }
    // The set drops duplicates, so any repeated id makes it smaller than 100.
    EXPECT_EQ(seen.size(), 100u);
}

// The last argument is the offset in minutes, and the clock fields are written as given, not
// shifted by it. The sign belongs to the whole offset: -330 is -(5*60+30) and gives -05:30, while
// 345 is 5*60+45 and gives +05:45. UTC comes out as +00:00, not Z.
TEST(StoreRecords, IsoTimeWritesTheOffset)
{
    EXPECT_EQ(isoTime(2026, 12, 14, 9, 5, 7, 60), "2026-12-14T09:05:07+01:00");
    EXPECT_EQ(isoTime(2026, 1, 2, 3, 4, 5, -330), "2026-01-02T03:04:05-05:30");
    EXPECT_EQ(isoTime(2026, 6, 30, 23, 59, 59, 0), "2026-06-30T23:59:59+00:00");
    EXPECT_EQ(isoTime(2026, 6, 30, 23, 59, 59, 345), "2026-06-30T23:59:59+05:45");
}

// A store with a few readings, closed, as a starting point for damaged copies.
void makeStore(const std::string& path, int readings)
{
    // A failed ASSERT in here leaves only this helper, not the test that called it; the caller
    // goes on with whatever file there is.
    auto store = openStore(path);
    ASSERT_TRUE(store);
    std::string error;
    StoredSession s = definedSession("S1", "sessions/S1/S1_log.csv");
    ASSERT_TRUE(store->addSession(s, &error)) << error;
    for (int i = 0; i < readings; ++i) {
        // Lines run 2, 3, 4 and so on. A repeated line would be taken as already stored, and the
        // file would hold fewer readings than asked for.
        StoredReading r = fullReading(s.uuid, s.logPath, i + 2);
        ASSERT_TRUE(store->addReading(r, &error)) << error;
    }
}

TEST(StoreOpen, RefusesWhatIsNotItsStoreAndLeavesTheFileAsItWas)
{
    // The expected message is the part after the path, and only its beginning, so the store may
    // add details behind it.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a text file",
         [](const std::string& p) { std::ofstream(p) << "SessionID,BoardID\nnot a database at all\n"; },
         ": not a SQLite database"},
        {"a short file",
         [](const std::string& p) { std::ofstream(p) << "SQLite"; },
         ": not a SQLite database"},
        {"a store whose pages after the first are overwritten",
         [](const std::string& p) {
             // Enough readings to take the file well past its first 4096 bytes, which the size
             // computed below relies on; a smaller file would make the subtraction wrap around.
             makeStore(p, 60);
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // Leaves the first 4096 bytes whole, so the header still reads as a SQLite database
             // and the damage shows only to an open that looks further. Opening the stream for
             // both in and out keeps it from truncating the file.
             f.seekp(4096);
             const std::string garbage(std::filesystem::file_size(p) - 4096, '\xa5');
             f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         },
         ": damaged"},
        {"a store with a damaged first page",
         [](const std::string& p) {
             makeStore(p, 3);
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // SQLite's file header is 100 bytes long. Keeping it means the file is still
             // recognised as a database, so the answer has to be "damaged" and not "not a SQLite
             // database". The garbage ends at byte 3100, inside the first page.
             f.seekp(100);
             const std::string garbage(3000, '\x5a');
             f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         },
         ": damaged"},
        {"a store of a newer schema",
         [](const std::string& p) {
             makeStore(p, 1);
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // Only the version number changes; tables and readings stay sound, so the refusal can
             // come from nothing but the number.
             sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         ": written by a newer Kelvaro (store schema 9; this program knows 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference points into the vector, so the difference of addresses is the case's
        // index. Each case gets a file of its own and cannot disturb the next.
        const std::string path = std::string("case") + std::to_string(&c - cases.data()) + ".sqlite";
        c.make(path);
        const std::string before = test::readFile(path);
        // Guards the comparison below: if making the file had failed, two empty strings would
        // compare equal and prove nothing.
        ASSERT_FALSE(before.empty());
        std::string error;
        EXPECT_FALSE(ResultsStore::open(path, &error));
        // rfind with position 0 looks only at the start of the string, so this is a test for a
        // prefix.
        EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
        // Byte for byte, so even a refused open may not switch the journal mode, upgrade the
        // schema or touch the header.
        EXPECT_EQ(test::readFile(path), before);
    }
}

TEST(StoreReadings, AReadingOfAStoredLogLineIsStoredOnce)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    // No session "s" is stored. Readings are accepted and listed without one.
    StoredReading first = fullReading("s", "sessions/B/B_log.csv", 5);
    ASSERT_TRUE(store->addReading(first, &error)) << error;
    StoredReading again = fullReading("s", "sessions/B/B_log.csv", 5);
    again.verdict = "PASS";
    // A different id and a different verdict on the same log line: the repeat must be recognised
    // by where it was logged, not by its uuid.
    again.uuid = newUuid();
    ASSERT_TRUE(store->addReading(again, &error)) << error;
    // The call succeeds and replaces the caller's id with the stored one, so later records can
    // refer to the row that really exists.
    EXPECT_EQ(again.uuid, first.uuid);
    StoredReading nextLine = fullReading("s", "sessions/B/B_log.csv", 6);
    ASSERT_TRUE(store->addReading(nextLine, &error)) << error;
    EXPECT_NE(nextLine.uuid, first.uuid);

    const std::vector<ReadingRow> rows = store->readings({}, &error);
    ASSERT_EQ(rows.size(), 2u);
    // The first record wins; the repeat's PASS is not written over it.
    EXPECT_EQ(rows[0].reading.verdict, "FAIL");
    // Two readings wait for forwarding, not three: the repeat was not queued either.
    EXPECT_EQ(store->pendingCount(&error), 2);
}

TEST(StoreWrites, TwoStoresOnOneFileWritingFromTwoThreadsEachLoseNothing)
{
    test::Watchdog dog("two stores writing");
    auto a = openStore();
    auto b = openStore();
    ASSERT_TRUE(a && b);
    constexpr int kEach = 150;
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, and each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::string> errors(4);
    for (int t = 0; t < 4; ++t) {
        // Threads 0 and 2 share store a, 1 and 3 share store b. That covers two threads in one
        // object as well as two connections competing for one file.
        ResultsStore& store = t % 2 ? *b : *a;
        threads.emplace_back([&store, t, &errors] {
            for (int i = 0; i < kEach; ++i) {
                // A log path per thread keeps all path and line pairs distinct; with a shared path
                // the threads' readings would count as repeats and the totals below would be
                // wrong.
                StoredReading r = fullReading("s", "sessions/T" + std::to_string(t) + "/T_log.csv", i + 2);
                if (!store.addReading(r, &errors[static_cast<size_t>(t)])) return;
            }
        });
    }
    // The error strings may be read only after every thread has ended.
    for (std::thread& t : threads) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");
    std::string error;
    const std::vector<ReadingRow> rows = a->readings({}, &error);
    std::set<std::pair<std::string, int>> lines;
    for (const ReadingRow& r : rows) lines.emplace(r.reading.logPath, r.reading.logLine);
    // 4 threads times 150 readings make 600. The row count shows a lost or doubled write, the
    // count of distinct pairs that no line stands in for another.
    EXPECT_EQ(rows.size(), 4u * kEach);
    EXPECT_EQ(lines.size(), 4u * kEach);
}

TEST(StoreWrites, AFullDiskFailsAWriteWholeAndTheStoreGoesOn)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    // The file may not grow past the pages it has now.
    ASSERT_TRUE(store->execForTesting("PRAGMA max_page_count = 1", &error)) << error;
    int stored = 0;
    bool failed = false;
    // The limit of 200 only ends the loop if the disk never seems full; the assertion after it
    // then fails. SQLite does not shrink a limit below the present size, so the first readings may
    // still fit into free space in existing pages.
    for (int i = 0; i < 200 && !failed; ++i) {
        StoredReading r = fullReading("s", "sessions/F/F_log.csv", i + 2);
        // Long filler uses up the remaining space after few readings.
        r.imagePath = std::string(1500, 'x');
        if (store->addReading(r, &error)) ++stored;
        else failed = true;
    }
    ASSERT_TRUE(failed);
    // The message names the file and what was attempted before it gives SQLite's reason.
    EXPECT_EQ(error.rfind("results.sqlite: could not store the reading: ", 0), 0u) << error;
    EXPECT_NE(error.find("full"), std::string::npos) << error;
    std::string readError;
    // A reading and its place in the queue succeed or fail together: had the failed write left a
    // part behind, one of the two counts would differ from the number stored.
    EXPECT_EQ(store->readings({}, &readError).size(), static_cast<size_t>(stored));
    EXPECT_EQ(store->pendingCount(&readError), stored);
    EXPECT_EQ(readError, "");

    // The limit belongs to the connection, so lifting it on the same store shows that the store
    // works on without being reopened.
    ASSERT_TRUE(store->execForTesting("PRAGMA max_page_count = 1000000", &error)) << error;
    StoredReading after = fullReading("s", "sessions/F/F_log.csv", stored + 2);
    EXPECT_TRUE(store->addReading(after, &error)) << error;
    EXPECT_EQ(store->readings({}, &readError).size(), static_cast<size_t>(stored + 1));
    // Closes the store first, so the check sees the file as it is left behind.
    store.reset();
    EXPECT_EQ(integrity("results.sqlite"), "ok");
}

TEST(StoreCrash, AKilledWriterLeavesASoundStoreWithEveryAcknowledgedReading)
{
    // The child sends each line number through this pipe once the store has confirmed it; the
    // parent learns from it what has to survive.
    int ack[2];
    ASSERT_EQ(pipe(ack), 0);
    // Forked before this process opens the store, because a SQLite connection must not be carried
    // across a fork.
    const pid_t child = fork();
    // Stops on a failed fork: kill with -1 further down would signal every process this user may
    // signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ack[0]);
        std::string error;
        auto store = ResultsStore::open("results.sqlite", &error);
        // _exit and not exit, so that the child runs none of the test program's exit handlers and
        // flushes none of its inherited buffers. The codes 1, 2 and 3 tell opening, storing and
        // acknowledging apart.
        if (!store) _exit(1);
        for (int line = 2;; ++line) {
            StoredReading r = fullReading("s", "sessions/K/K_log.csv", line);
            if (!store->addReading(r, &error)) _exit(2);
            // Sent strictly after addReading has returned true, so a number in the pipe is a
            // promise the store has made. An int is far below the size up to which pipe writes are
            // atomic, so the parent never reads half a number.
            if (write(ack[1], &line, sizeof line) != sizeof line) _exit(3);
        }
    }
    // Without this the parent would itself hold the writing end open, and the read loop after the
    // kill would wait for ever instead of seeing the end of the pipe.
    close(ack[1]);
    int last = 0, line = 0;
    // Kill it in the middle of its writes, once it has written some.
    while (last < 300 && read(ack[0], &line, sizeof line) == sizeof line) last = line;
    // SIGKILL cannot be caught, so the child closes nothing. Numbers already in the pipe outlive
    // it and are read out next, for they are acknowledged too.
    kill(child, SIGKILL);
    while (read(ack[0], &line, sizeof line) == sizeof line) last = line;
    close(ack[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Fails if the child left through one of its _exit calls, in which case nothing was
    // interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    ASSERT_GE(last, 300);

    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    std::set<int> lines;
    for (const ReadingRow& r : store->readings({}, &error)) lines.insert(r.reading.logLine);
    for (int l = 2; l <= last; ++l) EXPECT_TRUE(lines.contains(l)) << "acknowledged line " << l << " missing";
    store.reset();
    EXPECT_EQ(integrity("results.sqlite"), "ok");
}

// Another program (the sqlite3 shell) that opens the store, reads and closes it.
std::string countFromAnotherProgram()
{
    // Error output is joined to the answer, so a missing shell program or a locked file shows up
    // in the failed comparison. A good answer ends in a line break, hence "1\n" in the test.
    FILE* shell = popen("sqlite3 results.sqlite 'SELECT count(*) FROM readings' 2>&1", "r");
    if (!shell) return "no shell";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, shell)) out += buf;
    pclose(shell);
    return out;
}

// A second store on a file this process has open (the forwarder opens one beside the program's)
// leaves the first one's locks alone: another program that opens and closes the store then
// leaves its write-ahead log in place, and what the first store writes afterwards is seen.
TEST(StoreWrites, ASecondStoreInTheProcessKeepsTheFirstOnesLocks)
{
    std::string error;
    auto first = openStore();
    ASSERT_TRUE(first);
    StoredReading a = fullReading("s", "sessions/L/L_log.csv", 2);
    ASSERT_TRUE(first->addReading(a, &error)) << error;
    // Under POSIX, closing any descriptor of a file drops all the locks the process holds on it.
    // An open that looked into the file through a descriptor of its own would therefore strip the
    // first store of its locks.
    auto second = openStore();
    ASSERT_TRUE(second);

    EXPECT_EQ(countFromAnotherProgram(), "1\n");
    // With the locks gone, the shell would take itself for the last user and remove the log on
    // closing, and the first store would go on writing into a deleted file.
    EXPECT_TRUE(std::filesystem::exists("results.sqlite-wal"));
    StoredReading b = fullReading("s", "sessions/L/L_log.csv", 3);
    ASSERT_TRUE(first->addReading(b, &error)) << error;
    // The second count proves it: the write made after the shell's visit is visible to a new
    // process.
    EXPECT_EQ(countFromAnotherProgram(), "2\n");
}

TEST(StoreReadings, FiltersTakeCouponSessionVerdictAndUtcInstants)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    StoredSession s1 = definedSession("S1", "sessions/S1/S1_log.csv");
    StoredSession s2 = definedSession("S2", "sessions/S2/S2_log.csv");
    s2.boardId = "B2";
    // Has no session ID and no board, so it can be picked only by its uuid or by what its reading
    // holds.
    StoredSession quick;
    quick.kind = "quick";
    quick.logPath = "sessions/Q/Q_log.csv";
    for (StoredSession* s : {&s1, &s2, &quick}) ASSERT_TRUE(store->addSession(*s, &error)) << error;
    struct Row {
        StoredSession* session;
        int line;
        const char* coupon;
        const char* serial;
        const char* verdict;
        const char* timeIso;
    };
    // The rows become ids 1 to 6 in this order, and the expected lists below refer to them.
    const Row fixture[] = {
        {&s1, 2, "L1", "", "PASS", "2026-11-30T23:30:00+00:00"},   // 00:30 on Dec 1 at +01:00
        {&s1, 3, "L1", "", "FAIL", "2026-12-01T00:30:00+02:00"},   // 23:30 on Nov 30 at +01:00
        {&s2, 2, "L1", "", "PASS", "2026-12-31T23:59:59+01:00"},
        {&s2, 3, "L1", "", "PASS", "2026-12-31T18:30:00-05:30"},   // 01:00 on Jan 1 at +01:00
        {&s2, 4, "L2", "", "FAIL", "2026-12-15T12:00:00+01:00"},
        {&quick, 2, "", "SN1", "PASS", "2026-12-15T12:00:00Z"},
    };
    for (const Row& f : fixture) {
        StoredReading r = fullReading(f.session->uuid, f.session->logPath, f.line);
        r.coupon = f.coupon;
        r.serial = f.serial;
        r.verdict = f.verdict;
        r.timeIso = f.timeIso;
        ASSERT_TRUE(store->addReading(r, &error)) << error;
    }
    // Builds a filter in place, so that each case names only the fields it sets; the others stay
    // unset and do not restrict.
    auto pick = [](auto set) {
        ReadingFilter f;
        set(f);
        return f;
    };
    struct Case {
        const char* name;
        ReadingFilter filter;
        std::vector<int64_t> ids;
    };
    // In the UTC case row 3 lies at 22:59:59Z, one second before the start of 23:00Z, and row 4 at
    // midnight UTC, so only 4 is left. The lists also fix the order, ascending by id.
    const std::vector<Case> cases = {
        {"all", {}, {1, 2, 3, 4, 5, 6}},
        {"one coupon in December at +01:00", pick([](ReadingFilter& f) {
             f.coupon = "L1";
             // Compared as text, row 2 would fall into December and row 1 into November. As
             // instants it is the other way round, and row 4, whose text says December 31, is
             // already in January; that leaves 1 and 3.
             f.fromIso = "2026-12-01T00:00:00+01:00";
             f.toIso = "2027-01-01T00:00:00+01:00";
         }), {1, 3}},
        {"from an instant given in UTC", pick([](ReadingFilter& f) { f.fromIso = "2026-12-31T23:00:00Z"; }), {4}},
        {"a defined session by its ID", pick([](ReadingFilter& f) { f.sessionId = "S2"; }), {3, 4, 5}},
        {"a board", pick([](ReadingFilter& f) { f.boardId = "B1"; }), {1, 2}},
        {"a session by its uuid", pick([&](ReadingFilter& f) { f.sessionUuid = quick.uuid; }), {6}},
        {"a serial", pick([](ReadingFilter& f) { f.serial = "SN1"; }), {6}},
        {"failures", pick([](ReadingFilter& f) { f.verdict = "FAIL"; }), {2, 5}},
        {"failures of a coupon", pick([](ReadingFilter& f) {
             f.verdict = "FAIL";
             f.coupon = "L2";
         }), {5}},
        {"nothing matches", pick([](ReadingFilter& f) { f.sessionId = "S9"; }), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> ids;
        for (const ReadingRow& r : store->readings(c.filter, &error)) ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(error, "");
    }
    // A date without time and offset is no instant, so the filter is refused with an error that
    // quotes the text.
    store->readings(pick([](ReadingFilter& f) { f.fromIso = "2026-12-01"; }), &error);
    EXPECT_NE(error.find("2026-12-01"), std::string::npos) << error;
}

TEST(StoreReadings, VerdictsOfEachBandAndOfNoCouponAreFoundApartAndStatisticsLeaveNoCouponOut)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    StoredSession s = definedSession("S1", "sessions/S1/S1_log.csv");
    ASSERT_TRUE(store->addSession(s, &error)) << error;
    struct Row {
        const char* verdict;
        std::optional<std::string> validity;   // absent: imported from a log
        double average;
    };
    const Row fixture[] = {
        {"PASS", "VALID", 50.0},
        {"CONDITIONAL PASS", "VALID", 54.8},
        {"CONDITIONAL FAIL", "VALID", 55.2},
        {"FAIL", "VALID", 57.0},
        {"FAIL", "NO CONTACT", 500.0},    // logged with the refusal off, under the rule simple
        {"FAIL", std::nullopt, 56.0},     // a log of before: a coupon's, as far as anyone knows
        {"SHORT", std::nullopt, 0.5},     // a log line that names it
        {"PASS", "VALID", 51.0},          // voided below
    };
    int line = 2;
    for (const Row& f : fixture) {
        StoredReading r = fullReading(s.uuid, s.logPath, line++);
        // Apart from the four fields set below, the rows are alike, coupon included, which puts
        // them all into one class of the statistics.
        r.coupon = "L1";
        r.verdict = f.verdict;
        r.validity = f.validity;
        r.average = f.average;
        ASSERT_TRUE(store->addReading(r, &error)) << error;
    }
    StoredVoid v;
    v.logPath = s.logPath;
    v.logLine = 9;
    v.reason = "probe slipped";
    ASSERT_TRUE(store->addVoid(v, &error)) << error;

    // Each of the eight ids turns up under exactly one verdict. Row 5 was judged FAIL but is found
    // only as NO CONTACT, and row 8, a PASS, only as VOID: the validity and the void go before the
    // stored verdict.
    const std::pair<const char*, std::vector<int64_t>> cases[] = {
        {"PASS", {1}},           {"CONDITIONAL PASS", {2}}, {"CONDITIONAL FAIL", {3}},
        {"FAIL", {4, 6}},        {"NO CONTACT", {5}},       {"SHORT", {7}},
        {"VOID", {8}},
    };
    for (const auto& [verdict, expected] : cases) {
        SCOPED_TRACE(verdict);
        ReadingFilter f;
        f.verdict = verdict;
        std::vector<int64_t> ids;
        for (const ReadingRow& r : store->readings(f, &error)) ids.push_back(r.id);
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(error, "");
    }

    // One class of the five readings of a coupon: the two of none counted apart, the voided one
    // nowhere.
    const auto samples = store->statSamples({}, &error);
    // A failed query gives no samples at all, which is different from an empty list.
    ASSERT_TRUE(samples) << error;
    const std::vector<ClassStats> classes = statisticsByClass(*samples);
    ASSERT_EQ(classes.size(), 1u);
    // Counted are 50.0, 54.8, 55.2, 57.0 and 56.0. The maximum of 57.0 confirms that the 500.0
    // measured without contact did not get in.
    EXPECT_EQ(classes[0].summary.count, 5);
    EXPECT_EQ(classes[0].summary.maximum, 57.0);
    // The conditional pass counts here as well: 50.0 and 54.8 make two passed, one of them
    // conditional.
    EXPECT_EQ(classes[0].passed, 2);
    EXPECT_EQ(classes[0].conditionalPassed, 1);
    EXPECT_EQ(classes[0].conditionalFailed, 1);
    // The NO CONTACT and the SHORT row. With the five counted and the one voided, this accounts
    // for all eight.
    EXPECT_EQ(classes[0].leftOut, 2);
}

TEST(StorePending, OldestFirstPerKindAndOnlyWhatWasSentIsMarked)
{
    auto store = openStore();
    ASSERT_TRUE(store);
    std::string error;
    for (int i = 0; i < 3; ++i) {
        StoredSession s = definedSession("S" + std::to_string(i), "sessions/S/S" + std::to_string(i) + "_log.csv");
        ASSERT_TRUE(store->addSession(s, &error)) << error;
    }
    for (int i = 0; i < 5; ++i) {
        StoredReading r = fullReading("s", "sessions/S/S0_log.csv", i + 2);
        ASSERT_TRUE(store->addReading(r, &error)) << error;
    }
    StoredCalibration c;
    c.kind = "internal";
    c.outcome = "DONE";
    c.amplitudeCoax = 1234.5;
    c.delay = 17;
    ASSERT_TRUE(store->addCalibration(c, &error)) << error;
    StoredVoid v;
    v.logPath = "sessions/S/S0_log.csv";
    v.logLine = 3;
    v.reason = "wrong coupon";
    ASSERT_TRUE(store->addVoid(v, &error)) << error;
    StoredVoid again = v;
    // Without an id of its own the repeated void must be recognised by its log line; it gets the
    // first one's id and adds nothing to the queue.
    again.uuid.clear();
    again.reason = "voided twice";
    ASSERT_TRUE(store->addVoid(again, &error)) << error;
    EXPECT_EQ(again.uuid, v.uuid);
    // Three sessions, five readings, one calibration and one void.
    EXPECT_EQ(store->pendingCount(&error), 10);

    // The limit applies to each kind by itself, not to the sum: two sessions, two readings, the
    // calibration and the void come back, six records in all.
    PendingRecords first = store->pending(2, &error);
    ASSERT_EQ(first.sessions.size(), 2u);
    EXPECT_EQ(first.sessions[0].second.sessionId, "S0");
    EXPECT_EQ(first.sessions[1].second.sessionId, "S1");
    ASSERT_EQ(first.readings.size(), 2u);
    EXPECT_EQ(first.readings[0].second.logLine, 2);
    EXPECT_EQ(first.readings[1].second.logLine, 3);
    ASSERT_EQ(first.calibrations.size(), 1u);
    EXPECT_EQ(first.calibrations[0].second.uuid, c.uuid);
    EXPECT_EQ(first.calibrations[0].second.amplitudeCoax, 1234.5);
    EXPECT_EQ(first.calibrations[0].second.delay, 17);
    ASSERT_EQ(first.voids.size(), 1u);
    // The reason given first stays; the repeat did not overwrite it.
    EXPECT_EQ(first.voids[0].second.reason, "wrong coupon");

    // The first reading is held back, as if the server had not taken it.
    first.readings.erase(first.readings.begin());
    ASSERT_TRUE(store->markForwarded(first, &error)) << error;
    // Six were fetched and one taken out again, so five are marked. Marking goes by what the
    // structure contains, not by what pending() last returned.
    EXPECT_EQ(store->pendingCount(&error), 10 - 5);
    const PendingRecords rest = store->pending(10, &error);
    ASSERT_EQ(rest.sessions.size(), 1u);
    EXPECT_EQ(rest.sessions[0].second.sessionId, "S2");
    std::vector<int> lines;
    for (const auto& [id, r] : rest.readings) lines.push_back(r.logLine);
    EXPECT_EQ(lines, (std::vector<int>{2, 4, 5, 6}));
    EXPECT_TRUE(rest.calibrations.empty());
    EXPECT_TRUE(rest.voids.empty());
}

std::string hex(const std::string& bytes)
{
    std::string out;
    // Two digits and the terminating zero.
    char two[3];
    // As unsigned char, because a negative char would be widened with its sign and print as eight
    // digits, of which the buffer keeps the wrong two.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Ids made from what a record's log holds: SHA-1 itself, a known version 5 UUID, and every field
// of the name counting on its own.
TEST(StoreIds, MadeFromWhatTheLogHoldsEachFieldCounting)
{
    // The lengths sit around the 64-byte block. Padding needs at least 9 bytes, one marker and
    // eight for the length: 55+9 is exactly 64, while 56+9 is 65 and spills over. At 64 bytes, the
    // second block holds padding alone.
    const std::pair<std::string, const char*> digests[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},   // padding fits the block
        {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},   // padding takes a block more
        {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const auto& [text, digest] : digests) EXPECT_EQ(hex(sha1(text)), digest) << text.size() << " bytes";

    // As Python's uuid.uuid5 makes it in the same namespace from the same name.
    const std::string id = readingUuid("bench-3", "sessions/S1/S1_log.csv", 2, "2026/DEC/14 09:05:07");
    EXPECT_EQ(id, "8524b3f0-9a71-58e3-a0c0-4e2519292e72");
    EXPECT_TRUE(isNameUuid(id));
    // The two kinds differ in the version digit: 5 in an id made from a name, as in the 58e3
    // above, and 4 in a random one.
    EXPECT_FALSE(isNameUuid(newUuid()));

    // Each entry changes the first one in one way, and a change that did not count would collapse
    // two of them. Joined without a separator, bench-3 with sessions and bench-3s with essions
    // would give the same name.
    const std::set<std::string> readings = {
        id,
        readingUuid("bench-4", "sessions/S1/S1_log.csv", 2, "2026/DEC/14 09:05:07"),
        readingUuid("bench-3", "sessions/S2/S1_log.csv", 2, "2026/DEC/14 09:05:07"),
        readingUuid("bench-3", "sessions/S1/S1_log.csv", 3, "2026/DEC/14 09:05:07"),
        readingUuid("bench-3", "sessions/S1/S1_log.csv", 2, "2026/DEC/14 09:05:08"),
        // Fields do not run into each other.
        readingUuid("bench-3s", "essions/S1/S1_log.csv", 2, "2026/DEC/14 09:05:07"),
        readingUuid("bench-3", "sessions/S1/S1_log.csv2", 0, "2026/DEC/14 09:05:07"),
    };
    EXPECT_EQ(readings.size(), 7u);

    const StoredSession base = definedSession("S1", "sessions/S1/S1_log.csv");
    std::set<std::string> sessions = {sessionUuid(base)};
    // Walks over the text fields by pointer to member and alters one at a time. Eight altered
    // copies and the base make nine ids; a field added to the name needs an entry here and a
    // higher count.
    for (std::string StoredSession::*text : {&StoredSession::host, &StoredSession::logPath, &StoredSession::kind,
                                             &StoredSession::sessionId, &StoredSession::boardId,
                                             &StoredSession::customer, &StoredSession::part, &StoredSession::revision}) {
        StoredSession other = base;
        other.*text += "x";
        sessions.insert(sessionUuid(other));
    }
    EXPECT_EQ(sessions.size(), 9u);
    // When it started and what ran it are not what the log holds: the same session.
    StoredSession later = base;
    later.startedIso = "2027-01-01T00:00:00+01:00";
    later.model = "Q2";
    EXPECT_EQ(sessionUuid(later), sessionUuid(base));
}

// Two stores, as a store and the one made after it was moved aside, give the same records the
// same ids; a void takes its reading's id, bench and time stamp from the reading stored.
TEST(StoreIds, ASecondStoreGivesTheSameRecordsTheSameIds)
{
    std::vector<std::vector<std::string>> ids;
    // Both passes build the same records from scratch, and no id is copied from one store to the
    // other.
    for (const char* path : {"first.sqlite", "second.sqlite"}) {
        auto store = openStore(path);
        ASSERT_TRUE(store);
        std::string error;
        StoredSession s = definedSession("S1", "sessions/S1/S1_log.csv");
        ASSERT_TRUE(store->addSession(s, &error)) << error;
        StoredReading r = fullReading(s.uuid, s.logPath, 2);
        bool added = false;
        // The flag tells a new row from a known one. Both calls return true, so the return value
        // alone cannot.
        ASSERT_TRUE(store->addReading(r, &error, &added)) << error;
        EXPECT_TRUE(added);
        StoredReading again = fullReading(s.uuid, s.logPath, 2);
        ASSERT_TRUE(store->addReading(again, &error, &added)) << error;
        EXPECT_FALSE(added);
        // Given only the log line and a reason; the stored reading supplies the rest, written back
        // into v as well as into the row.
        StoredVoid v;
        v.logPath = s.logPath;
        v.logLine = 2;
        v.reason = "probe slipped";
        ASSERT_TRUE(store->addVoid(v, &error)) << error;
        EXPECT_EQ(v.readingUuid, r.uuid);
        EXPECT_EQ(v.host, "bench-3");
        EXPECT_EQ(v.readingTimestamp, "2026/DEC/14 09:05:07");
        // A line with no reading stored keeps what the void was given.
        StoredVoid orphan;
        orphan.logPath = s.logPath;
        orphan.logLine = 9;
        orphan.host = "bench-3";
        ASSERT_TRUE(store->addVoid(orphan, &error)) << error;
        EXPECT_FALSE(orphan.readingUuid);
        EXPECT_NE(orphan.uuid, v.uuid);
        // The order counts: the checks after the loop take index 1 as the reading and index 2 as
        // its repeat.
        ids.push_back({s.uuid, r.uuid, again.uuid, v.uuid, orphan.uuid});
        const PendingRecords waiting = store->pending(10, &error);
        ASSERT_EQ(waiting.voids.size(), 2u) << error;
        EXPECT_EQ(waiting.voids[0].second.readingUuid, r.uuid);
        EXPECT_EQ(waiting.voids[0].second.readingTimestamp, r.timestamp);
        EXPECT_FALSE(waiting.voids[1].second.readingUuid);
    }
    EXPECT_EQ(ids[0], ids[1]);
    // Can be worked out from host, path, line and time stamp without opening a store.
    EXPECT_EQ(ids[0][1], readingUuid("bench-3", "sessions/S1/S1_log.csv", 2, "2026/DEC/14 09:05:07"));
    EXPECT_EQ(ids[0][1], ids[0][2]);
}

// A store of each earlier schema, opened, keeps every record with its id, row id and whether it
// was sent; a reading imported from its log (no program version) has what the log does not hold
// absent instead of 0 and ''; a void names its reading.
TEST(StoreOpen, AStoreOfAnEarlierSchemaIsBroughtUpToDateKeepingItsRecords)
{
    StoredSession s = definedSession("S1", "sessions/S1/S1_log.csv");
    // Without findings from the start, because the older schemas have no place for them and the
    // upgraded row is compared with this record field by field.
    StoredReading live = withoutFindings(fullReading("", s.logPath, 2));
    live.lastCalIso = "";   // no calibration that run: '' as it was
    // Sets only what a log line gives. The missing program version is what marks it as imported.
    StoredReading imported;
    imported.logPath = s.logPath;
    imported.logLine = 3;
    imported.coupon = "L2";
    imported.timestamp = "2026/DEC/14 09:06:00";
    imported.timeIso = "2026-12-14T09:06:00+01:00";
    imported.verdict = "PASS";
    imported.average = 50.5;
    imported.host = "bench-3";
    imported.imagePath = "sessions/S1/L2.png";
    StoredCalibration calibration;
    calibration.timeIso = "2026-12-14T08:00:00+01:00";
    calibration.kind = "external";
    calibration.channel = "DIFF";
    calibration.amplitudeCoax = 1234.5;
    calibration.outcome = "DONE";
    {
        // The records are written through the present store and then copied down to the old
        // schemas, so there are no stored old files to maintain.
        auto store = openStore("current.sqlite");
        ASSERT_TRUE(store);
        std::string error;
        ASSERT_TRUE(store->addCalibration(calibration, &error)) << error;
        ASSERT_TRUE(store->addSession(s, &error)) << error;
        live.sessionUuid = imported.sessionUuid = s.uuid;
        // Ids given by the caller are kept. A random one shows that the upgrade does not recompute
        // ids from the log fields, which would make sent records look new.
        live.uuid = newUuid();   // a random id, as stores made them before
        ASSERT_TRUE(store->addReading(live, &error)) << error;
        ASSERT_TRUE(store->addReading(imported, &error)) << error;
        PendingRecords sent;
        // The live reading went in first and so has row id 1. Marking it leaves one sent and one
        // waiting reading for the upgrade to keep apart.
        sent.readings.emplace_back(1, live);
        ASSERT_TRUE(store->markForwarded(sent, &error)) << error;
        for (int line : {3, 7}) {
            StoredVoid v;
            v.logPath = s.logPath;
            v.logLine = line;
            v.reason = "voided";
            ASSERT_TRUE(store->addVoid(v, &error)) << error;
        }
    }
    ASSERT_EQ(test::copyAsSchemaOne("current.sqlite", "schema1.sqlite"), "");
    for (const int version : {2, 3, 4, 5}) {
        const std::string path = "schema" + std::to_string(version) + ".sqlite";
        ASSERT_EQ(test::copyAsSchemaOne("current.sqlite", path), "");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Starts at 1 because the copy already has schema 1: version 2 runs step 1 only, version 5
        // runs steps 1 to 4.
        for (int step = 1; step < version; ++step)
            EXPECT_EQ(sqlite3_exec(db, storeSchemaSteps()[static_cast<size_t>(step)], nullptr, nullptr, nullptr), SQLITE_OK);
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(version);
        EXPECT_EQ(sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    for (const char* path : {"schema1.sqlite", "schema2.sqlite", "schema3.sqlite", "schema4.sqlite", "schema5.sqlite"}) {
        SCOPED_TRACE(path);
        {
            // Opening does the upgrade; no separate call is made.
            auto store = openStore(path);
            ASSERT_TRUE(store);
            std::string error;
            const std::vector<ReadingRow> rows = store->readings({}, &error);
            ASSERT_EQ(rows.size(), 2u) << error;
            EXPECT_EQ(rows[0].id, 1);
            // Includes the empty lastCalIso: for a reading the program took itself, '' means
            // something and must not turn into absent.
            expectSameReading(rows[0].reading, live);
            EXPECT_EQ(rows[0].session.customer, "Acme, Inc.");
            const StoredReading& r = rows[1].reading;
            EXPECT_EQ(rows[1].id, 2);
            EXPECT_EQ(r.uuid, imported.uuid);
            EXPECT_EQ(r.average, 50.5);
            EXPECT_EQ(r.imagePath, "sessions/S1/L2.png");
            for (const auto& absent : {r.channel, r.calMode, r.lastCalIso, r.model, r.link, r.programVersion})
                EXPECT_FALSE(absent);
            for (const auto& absent : {r.dielectric, r.windowStart, r.windowEnd, r.couponStart, r.couponEnd, r.zero})
                EXPECT_FALSE(absent);
            EXPECT_FALSE(r.averaging);
            EXPECT_FALSE(r.filterOn);
            EXPECT_FALSE(r.filterWidthPs);

            // What waits for the server still waits; what was sent is not sent again.
            const PendingRecords waiting = store->pending(10, &error);
            ASSERT_EQ(waiting.readings.size(), 1u);
            // Row 1 was marked as sent before the copy, and that mark has survived.
            EXPECT_EQ(waiting.readings[0].first, 2);
            ASSERT_EQ(waiting.voids.size(), 2u);
            EXPECT_EQ(waiting.voids[0].second.readingUuid, imported.uuid);
            EXPECT_EQ(waiting.voids[0].second.host, "bench-3");
            EXPECT_EQ(waiting.voids[0].second.readingTimestamp, "2026/DEC/14 09:06:00");
            EXPECT_FALSE(waiting.voids[1].second.readingUuid);   // line 7 has no reading
            EXPECT_EQ(waiting.sessions.size(), 1u);

            // The readings of before have no findings, and a new one keeps its own.
            EXPECT_FALSE(r.validity);
            // No findings means no answer for the line, although the reading itself exists.
            EXPECT_FALSE(store->couponOfLine(s.logPath, 3, &error));
            // Takes row id 3, which is why the reading added further down is expected to get 4.
            StoredReading judged = fullReading(s.uuid, s.logPath, 9);
            ASSERT_TRUE(store->addReading(judged, &error)) << error;
            const std::optional<CouponMarks> kept = store->couponOfLine(s.logPath, 9, &error);
            ASSERT_TRUE(kept && kept->findings) << error;
            EXPECT_EQ(kept->findings->rule, "bands");
            EXPECT_EQ(kept->findings->margin, -0.3);
            // Nor who measured them; a new one keeps its operator and instrument.
            EXPECT_FALSE(r.operatorBadge);
            EXPECT_FALSE(rows[0].reading.instrumentSerial);
            ReadingFilter ninth;
            ninth.sessionUuid = s.uuid;
            const std::vector<ReadingRow> after = store->readings(ninth, &error);
            ASSERT_FALSE(after.empty()) << error;
            EXPECT_EQ(after.back().reading.operatorBadge, "OP-17");
            EXPECT_EQ(after.back().reading.instrumentSerial, "EZ-0042");

            // The statistics read from their index; new readings go on after the old ones.
            ReadingFilter label;
            label.coupon = "L2";
            const auto samples = store->statSamples(label, &error);
            ASSERT_TRUE(samples) << error;
            EXPECT_TRUE(samples->empty());   // voided
            StoredReading next = imported;
            // Cleared along with a new line number; keeping the old id would give two rows the
            // same one.
            next.uuid.clear();
            next.logLine = 4;
            ASSERT_TRUE(store->addReading(next, &error)) << error;
            EXPECT_EQ(store->readings({}, &error).back().id, 4);

            // The calibration stored before is there, and is the last external one done; the
            // readings of before name no calibration, and the new records go in.
            const std::optional<StoredCalibration> cal = store->lastCalibration("external", &error);
            ASSERT_TRUE(cal) << error;
            EXPECT_EQ(cal->uuid, calibration.uuid);
            EXPECT_EQ(cal->amplitudeCoax, 1234.5);
            // Was never set, so it has to be absent after the upgrade rather than 0.
            EXPECT_FALSE(cal->extCoaxDiff);
            EXPECT_FALSE(rows[0].reading.calibrationId);
            StoredAudit audit;
            audit.what = "Upper limit";
            ASSERT_TRUE(store->addAudit(audit, &error)) << error;
            EXPECT_EQ(store->audits(&error).size(), 1u);
        }
        // After the scope, so the upgraded store is closed and the check sees the finished file.
        EXPECT_EQ(integrity(path), "ok");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path, &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        // Fetches the version and the sorted names of the indexes on readings in one row. Indexes
        // that SQLite makes by itself for UNIQUE and PRIMARY KEY have no SQL text and are left
        // out.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT (SELECT user_version FROM pragma_user_version), (SELECT group_concat(name, ' ')"
                                     " FROM (SELECT name FROM sqlite_master WHERE tbl_name = 'readings' AND type = 'index'"
                                     " AND sql IS NOT NULL ORDER BY name))",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), kStoreSchemaVersion);
        // The complete list, whichever schema the file came from. An index added to or dropped
        // from readings has to be changed here too.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                     "readings_calibration readings_pending readings_session readings_statistics readings_verification");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

}  // namespace
}  // namespace kelvaro
