// How late the window's own work runs while the timer's ticks acquire back to back: a timer on
// the GUI thread is set to fire every 5 ms, and each firing's lateness is its gap from the last
// one less those 5 ms. Differential, averaging 32, in the real window on Qt's offscreen platform.
//
// Paced: the simulated instrument takes the real line's time and the timer ticks every second,
// as the program runs on the bench (one acquisition takes 3.6 s, so each tick follows the last at
// once). Flat out: the instrument answers at once and a tick is due every millisecond, so the
// tick thread redraws the waveform as fast as it can.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/qt_program_window.h"
#include "bench_goals.h"
#include "bench_program.h"
#include "gui_bench.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/startup.h"
#include "ui/late_desktop.h"

namespace kelvaro::bench {
namespace {

constexpr int kPeriodMs = 5;
constexpr double kP99Goal = 16.0;   // ms: one frame at 60 Hz

std::unique_ptr<QApplication> app;

// Args: paced (1) or flat out (0), seconds measured.
void guiTimerLateness(benchmark::State& st)
{
    const bool paced = st.range(0) == 1;
    const int seconds = static_cast<int>(st.range(1));
    makeGuiApplication();
    for (auto _ : st) {
        ScratchDirectory dir;
        SystemClock clock;
        sim::SimulatedInstrument instrument{clock, sim::SimOptions{.pacing = paced}};
        LateDesktop services;
        Program p{instrument, clock, services, dir.path};
        loadInterface(p);
        registerCallbacks(p);
        QtProgramWindow view(p, services);
        view.window.show();
        if (startInstrument(p) != 1) {
            st.SkipWithError("start-up failed");
            return;
        }
        setAcqNum(p.ui, 32);
        setAutoAcq(p.ui, 1);
        p.timer.start(paced ? 1.0 : 0.001, [&p] { onAsyncTimer(p); });
        // The first tick renews the calibration; the measurement starts after it.
        while (p.timer.ticksFinished() < 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::vector<double> late;
        std::vector<int> second;   // the second of the run each firing fell in
        late.reserve(static_cast<size_t>(seconds) * 1000 / kPeriodMs);
        second.reserve(late.capacity());
        QElapsedTimer since, run;
        QTimer gui;
        gui.setTimerType(Qt::PreciseTimer);
        QObject::connect(&gui, &QTimer::timeout, [&] {
            const double gapMs = static_cast<double>(since.nsecsElapsed()) / 1e6;
            since.restart();
            late.push_back(std::max(0.0, gapMs - kPeriodMs));
            second.push_back(static_cast<int>(run.elapsed() / 1000));
        });
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const long ticksBefore = p.timer.ticksFinished();
        since.start();
        run.start();
        gui.start(kPeriodMs);
        loop.exec();
        gui.stop();
        const long ticks = p.timer.ticksFinished() - ticksBefore;

        p.desktop.shutDown();
        p.timer.stop();

        const std::string name = paced ? "guiTimerLateness/paced" : "guiTimerLateness/flat_out";
        st.counters["p50_ms"] = quantile(late, 0.50);
        reportGoal(st, name, "p99_ms", quantile(late, 0.99), kP99Goal);
        st.counters["max_ms"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
        st.counters["firings"] = static_cast<double>(late.size());
        st.counters["ticks"] = static_cast<double>(ticks);
        // The gate: each second of the run a repeat, its p99; their median must stay below a stall
        // an operator would see.
        std::vector<double> perSecond;
        for (int s = 0; s < seconds; ++s) {
            std::vector<double> in;
            for (size_t i = 0; i < late.size(); ++i)
                if (second[i] == s) in.push_back(late[i]);
            if (!in.empty()) perSecond.push_back(quantile(in, 0.99));
        }
        gateMedian(st, name, "p99_ms_per_second_median", perSecond, kNoticedResponseMs);
        if (ticks < 2) st.SkipWithError("the ticks did not acquire back to back");
    }
}
BENCHMARK(guiTimerLateness)
    ->ArgNames({"paced", "seconds"})
    ->Args({1, 8})
    ->Args({0, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

void makeGuiApplication()
{
    static int argc = 1;
    static char name[] = "kelvaro_bench";
    static char* argv[] = {name, nullptr};
    if (app) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QApplication>(argc, argv);
}

void closeGuiApplication() { app.reset(); }

}  // namespace kelvaro::bench
