// The results store's speed: one reading's write as the program makes it after a log line, and
// the two questions a quality engineer asks of a bench's year: every reading of one coupon label
// in one month, and all readings of one session, over a million stored readings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_goals.h"
#include "bench_program.h"
#include "stats/class_stats.h"
#include "store/results_store.h"

namespace kelvaro::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kWriteP99GoalMs = 2.0;
constexpr double kQueryGoalMs = 50.0;
constexpr double kStatisticsGoalMs = 200.0;
constexpr int kMillion = 1000000;
constexpr int kLabels = 40;

StoredReading sampleReading(int n, const std::string& session, int month)
{
    StoredReading r;
    r.sessionUuid = session;
    r.logPath = "sessions/LOT/B_log.csv";
    r.logLine = 2 + n;
    r.coupon = "DIFF" + std::to_string(50 + n % kLabels);
    r.timestamp = "2026/JUN/14 09:05:07";
    char iso[40];
    std::snprintf(iso, sizeof iso, "2026-%02d-%02dT%02d:%02d:%02d+01:00", month, 1 + n / 3000 % 28, n / 60 % 24,
                  n % 60, n / 7 % 60);
    r.timeIso = iso;
    r.verdict = n % 17 == 0 ? "FAIL" : "PASS";
    r.average = 100.0 + (n % 200) / 100.0;
    r.minimum = r.average - 1.5;
    r.maximum = r.average + 1.5;
    r.nominal = 100.0;
    r.lower = 90.0;
    r.upper = 110.0;
    r.differential = true;
    r.trace = 5.0;
    r.space = 7.5;
    r.channel = "DIFF";
    r.averaging = 4;
    r.filterOn = true;
    r.filterWidthPs = 200;
    r.dielectric = 4.2;
    r.windowStart = 0.0;
    r.windowEnd = 10.0;
    r.couponStart = 2.0;
    r.couponEnd = 8.0;
    r.zero = 110.0;
    r.calMode = "internal";
    r.lastCalIso = r.timeIso;
    r.model = "Q4";
    r.link = "USB";
    r.programVersion = KELVARO_VERSION;
    r.host = "bench-07";
    r.imagePath = r.logPath.substr(0, r.logPath.size() - 8) + "_" + std::to_string(n) + ".png";
    r.csvPath = r.imagePath.substr(0, r.imagePath.size() - 4) + ".csv";
    return r;
}

// One reading stored as the program stores it: its own transaction, after the log line.
void storeWrite(benchmark::State& st)
{
    ScratchDirectory dir;
    std::string error;
    auto store = ResultsStore::open(dir.path / "results.sqlite", &error);
    if (!store) {
        st.SkipWithError(error.c_str());
        return;
    }
    StoredSession session;
    session.kind = "quick";
    store->addSession(session, &error);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : st) {
        StoredReading r = sampleReading(n++, session.uuid, 6);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = store->addReading(r, &error);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            st.SkipWithError(error.c_str());
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    reportGoal(st, "storeWrite", "p99_ms", quantile(ms, 0.99), kWriteP99GoalMs);
    // The gate: a write that would make LOG's answer late.
    gateMedian(st, "storeWrite", "p50_ms", ms, kNoticedResponseMs);
}
BENCHMARK(storeWrite)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// A million readings in 50 000 sessions of 20, 31 s apart through 2026, 40 coupon labels: made
// once per run inside SQLite itself (loading them through addReading, a transaction each, would
// take minutes), with every index the store keeps.
constexpr char kMillionSql[] = R"(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999)
INSERT INTO sessions (uuid, kind, session_id, board_id, customer, part, revision, started_iso, log_path,
                      host, program_version, model, link)
SELECT printf('session-%028d', i), 'defined', 'LOT' || i, 'B', 'Acme', 'PN-4711', 'C',
       '2026-01-01T00:00:00+00:00', 'sessions/LOT' || i || '/B_log.csv', 'bench-07', '2.7.1', 'Q4', 'USB'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999),
     r(i, t) AS (SELECT i, 1767225600 + i * 31 FROM n)
INSERT INTO readings (uuid, session_uuid, log_path, log_line, coupon, serial, timestamp, time_iso, time_utc,
                      verdict, average, minimum, maximum, nominal, lower, upper, differential, trace, space,
                      channel, averaging, filter_on, filter_width_ps, dielectric, window_start, window_end,
                      coupon_start, coupon_end, zero, cal_mode, last_cal_iso, model, link, program_version,
                      host, image_path, csv_path)
SELECT lower(hex(randomblob(16))), printf('session-%028d', i / 20), 'sessions/LOT' || (i / 20) || '/B_log.csv',
       2 + i % 20, 'DIFF' || (50 + i % 40), '', strftime('%Y/%m/%d %H:%M:%S', t, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%S+00:00', t, 'unixepoch'), t, CASE WHEN i % 17 = 0 THEN 'FAIL' ELSE 'PASS' END,
       100.0 + (i % 200) / 100.0, 98.5 + (i % 200) / 100.0, 101.5 + (i % 200) / 100.0, 100.0, 90.0, 110.0, 1,
       5.0, 7.5, 'DIFF', 4, 1, 200, 4.2, 0.0, 10.0, 2.0, 8.0, 110.0, 'internal',
       strftime('%Y-%m-%dT%H:%M:%S+00:00', t - 20, 'unixepoch'), 'Q4', 'USB', '2.7.1', 'bench-07',
       'sessions/LOT' || (i / 20) || '/readings/B_' || i || '.png',
       'sessions/LOT' || (i / 20) || '/readings/B_' || i || '.csv'
FROM r;
COMMIT;
)";

struct MillionStore {
    ScratchDirectory dir;
    std::unique_ptr<ResultsStore> store;
    std::string error;
    std::string sessionUuid = "session-0000000000000000000000025000";   // one in the middle
    double bytesPerReading = 0;
    double seconds = 0;

    MillionStore()
    {
        const fs::path file = dir.path / "results.sqlite";
        store = ResultsStore::open(file, &error);
        if (!store) return;
        const auto t0 = std::chrono::steady_clock::now();
        if (!store->execForTesting(kMillionSql, &error)) {
            store.reset();
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        store.reset();   // closed: the journal is checkpointed into the file
        bytesPerReading = static_cast<double>(fs::file_size(file)) / kMillion;
        store = ResultsStore::open(file, &error);
    }
};

MillionStore& million()
{
    static MillionStore m;
    return m;
}

// Arg 0: one coupon label in one month; arg 1: all readings of one session.
void storeQuery(benchmark::State& st)
{
    MillionStore& m = million();
    if (!m.store) {
        st.SkipWithError(m.error.c_str());
        return;
    }
    ReadingFilter f;
    if (st.range(0) == 0) {
        f.coupon = "DIFF75";
        f.fromIso = "2026-06-01T00:00:00+00:00";
        f.toIso = "2026-07-01T00:00:00+00:00";
    } else {
        f.sessionUuid = m.sessionUuid;
    }
    std::vector<double> ms;
    size_t rows = 0;
    std::string error;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        rows = m.store->readings(f, &error).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const std::string name = st.range(0) == 0 ? "storeQuery/coupon-month" : "storeQuery/session";
    st.counters["rows"] = static_cast<double>(rows);
    st.counters["bytes_per_reading"] = m.bytesPerReading;
    st.counters["made_in_s"] = m.seconds;
    if (rows == 0) st.SkipWithError("the question found no reading");
    reportGoal(st, name, "max_ms", *std::max_element(ms.begin(), ms.end()), kQueryGoalMs);
    // The gate: a listing asked for that keeps its user waiting.
    gateMedian(st, name, "median_ms", ms, kNoticedWaitMs);
}
BENCHMARK(storeQuery)->ArgName("question")->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

// Statistics over the million: arg 0 one coupon label's class over the whole year (25 000
// readings), the question with the goal; arg 1 every reading in the store (40 classes), for the
// record: what a class as large as the whole store would cost.
void storeStatistics(benchmark::State& st)
{
    MillionStore& m = million();
    if (!m.store) {
        st.SkipWithError(m.error.c_str());
        return;
    }
    ReadingFilter f;
    if (st.range(0) == 0) f.coupon = "DIFF75";
    std::vector<double> ms;
    size_t readings = 0, classes = 0;
    std::string error;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto samples = m.store->statSamples(f, &error);
        if (!samples) {
            st.SkipWithError(error.c_str());
            return;
        }
        const std::vector<ClassStats> stats = statisticsByClass(*samples);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        readings = samples->size();
        classes = stats.size();
    }
    st.counters["readings"] = static_cast<double>(readings);
    st.counters["classes"] = static_cast<double>(classes);
    if (st.range(0) == 0) {
        reportGoal(st, "storeStatistics/class", "max_ms", *std::max_element(ms.begin(), ms.end()), kStatisticsGoalMs);
        // The gate: a class's statistics asked for that keep their user waiting.
        gateMedian(st, "storeStatistics/class", "median_ms", ms, kNoticedWaitMs);
    } else {
        st.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    }
}
BENCHMARK(storeStatistics)->ArgName("question")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro::bench
