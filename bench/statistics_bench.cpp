// How long the statistics window takes to show a change: one full refresh (the store read, the
// statistics, the table, and the I-MR chart drawn by QCustomPlot) of a session whose one class
// has 1000 readings, some of them breaking run rules, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/qt_statistics_window.h"
#include "base/clock.h"
#include "bench_goals.h"
#include "bench_program.h"
#include "gui_bench.h"
#include "instrument/sim/simulated_instrument.h"
#include "program/program.h"
#include "program/statistics.h"
#include "store/results_store.h"

namespace kelvaro::bench {
namespace {

constexpr int kReadings = 1000;
constexpr double kMeanGoalMs = 16.0;   // one frame at 60 Hz

// A session of one class, 50 Ohm single-ended, in time order: noise, a spike every 97 readings,
// and a slow rise over readings 600 to 640 (runs on one side, a trend).
bool storeClass(ResultsStore& store, std::string* sessionUuid, std::string* error)
{
    StoredSession s;
    s.kind = "defined";
    s.sessionId = "LOT-1";
    s.boardId = "B1";
    s.startedIso = "2026-12-14T08:00:00+00:00";
    s.logPath = "sessions/LOT-1/B1_log.csv";
    if (!store.addSession(s, error)) return false;
    *sessionUuid = s.uuid;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    if (!store.execForTesting("BEGIN", error)) return false;
    for (int i = 0; i < kReadings; ++i) {
        StoredReading r;
        r.sessionUuid = s.uuid;
        r.logPath = s.logPath;
        r.logLine = i + 2;
        r.coupon = "L1";
        char time[40];
        std::snprintf(time, sizeof time, "2026-12-14T%02d:%02d:%02d+00:00", 8 + i / 3600, i / 60 % 60, i % 60);
        r.timeIso = time;
        r.nominal = 50.0;
        r.lower = 45.0;
        r.upper = 55.0;
        r.average = 50.0 + noise(random) + (i % 97 == 50 ? 2.5 : 0.0) + (i >= 600 && i < 640 ? 0.02 * (i - 600) : 0.0);
        r.verdict = r.average >= r.lower && r.average <= r.upper ? "PASS" : "FAIL";
        if (!store.addReading(r, error)) return false;
    }
    return store.execForTesting("COMMIT", error);
}

void statisticsRedraw(benchmark::State& st)
{
    makeGuiApplication();
    ScratchDirectory dir;
    ManualClock clock;
    sim::SimulatedInstrument instrument{clock};
    Program p{instrument, clock, dir.path};
    std::string error;
    p.results.store = ResultsStore::open(dir.path / "results.sqlite", &error);
    if (!p.results.store || !storeClass(*p.results.store, &p.results.sessionUuid, &error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    ResultsReadings readings(p.results);
    QtStatisticsWindow window(p, readings);
    window.show();
    window.refresh();
    QCoreApplication::processEvents();

    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : st) {
        t.start();
        window.refresh();
        QCoreApplication::processEvents();   // the window paints the chart it drew
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    double sum = 0;
    for (const double m : ms) sum += m;
    const double mean = ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    reportGoal(st, "statisticsRedraw", "mean_ms", mean, kMeanGoalMs);
    // The gate: a refresh after a LOG that an operator would see as late.
    gateMedian(st, "statisticsRedraw", "median_ms", ms, kNoticedResponseMs);
    // Of that, the store read and the statistics alone.
    constexpr int kReads = 20;
    t.start();
    for (int i = 0; i < kReads; ++i) benchmark::DoNotOptimize(storedStatistics(p.results, *sessionFilter(p.results), {}, &error));
    st.counters["read_ms"] = static_cast<double>(t.nsecsElapsed()) / 1e6 / kReads;
    st.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    QCustomPlot* chart = window.chart();
    st.counters["points"] = static_cast<double>(chart->graph(0)->dataCount());
    for (int i = 0; i < chart->graphCount(); ++i)
        if (chart->graph(i)->name() == QStringLiteral("Breaks a run rule"))
            st.counters["breaking"] = static_cast<double>(chart->graph(i)->dataCount());
}
BENCHMARK(statisticsRedraw)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro::bench
