// The program on the simulated instrument paced as the real line is, with the real clock: the
// wall time of start-up and of one acquisition, over the floor the line and the program's own
// waits set (every byte each way at 435000 baud, 10 bits a byte, plus each wait asked for).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_goals.h"
#include "bench_links.h"
#include "bench_program.h"
#include "program/acquisition.h"
#include "program/startup.h"

namespace kelvaro::bench {
namespace {

// The wall time over the floor: the goal, and the gate. The ratio holds each turn's wake-up by
// the scheduler: on a machine loaded five times over it reached 1.064 where an idle one gives
// 1.01. The gate still fails a program that waits as an FTDI converter at its default 16 ms
// latency would make it (1.3 and more), or 100 ms more per short acquisition (1.26).
constexpr double kOverFloorGoal = 1.05;
constexpr double kOverFloorGate = 1.10;

// A program on the paced simulated instrument, in real time.
struct PacedProgram {
    ScratchDirectory dir;
    SystemClock system;
    sim::SimulatedInstrument instrument{system, sim::SimOptions{.pacing = true}};
    TapeLink tape{instrument};
    WaitCountingClock clock{system};
    Program p{tape, clock, dir.path};

    // Starts measuring: the bytes and waits from here on make the floor.
    void resetFloor()
    {
        tape.resetCounts();
        clock.waitedMicros = 0;
    }
    double floorMicros() const { return tape.wireMicros() + static_cast<double>(clock.waitedMicros); }
};

// The figures of `runs` runs measured together, per run.
void reportOverFloor(benchmark::State& st, const std::string& name, double wallMicros, const PacedProgram& b,
                     double runs)
{
    const double floor = b.floorMicros();
    st.counters["wall_us"] = wallMicros / runs;
    st.counters["wire_us"] = b.tape.wireMicros() / runs;
    st.counters["waits_us"] = static_cast<double>(b.clock.waitedMicros) / runs;
    st.counters["floor_us"] = floor / runs;
    st.counters["records"] = static_cast<double>(b.tape.records) / runs;
    reportGoal(st, name, "wall_to_floor", wallMicros / floor, kOverFloorGoal);
    gateAtMost(name, "wall_to_floor", wallMicros / floor, kOverFloorGate);
}

double microsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// From the program's first step to the first reading judged on screen.
void startUpPaced(benchmark::State& st)
{
    for (auto _ : st) {
        PacedProgram b;
        b.resetFloor();
        const auto t0 = std::chrono::steady_clock::now();
        loadInterface(b.p);
        const int started = startInstrument(b.p);
        const double wall = microsSince(t0);
        if (started != 1 || b.p.ui.quitRequested()) {
            st.SkipWithError("start-up failed");
            return;
        }
        st.SetIterationTime(wall / 1e6);
        reportOverFloor(st, "startUpPaced", wall, b, 1);
    }
}
BENCHMARK(startUpPaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One started program serves every acquisition case: start-up takes seconds.
PacedProgram& startedPacedProgram()
{
    static const std::unique_ptr<PacedProgram> b = [] {
        auto made = std::make_unique<PacedProgram>();
        loadInterface(made->p);
        startInstrument(made->p);
        return made;
    }();
    return *b;
}

// Args: channel code, averages, filter (0 off, 1 at its widest box). The gate takes the median
// of the acquisitions' own ratios, so one acquisition held up by the machine does not fail it.
void acquirePaced(benchmark::State& st)
{
    const Case c = caseOf(st.range(0), st.range(1), st.range(2));
    PacedProgram& b = startedPacedProgram();
    applyCase(b.p, c);
    acquire(b.p, 1);

    double wall = 0, wire = 0;
    int64_t waited = 0;
    long records = 0;
    std::vector<double> ratios;
    for (auto _ : st) {
        b.resetFloor();
        const auto t0 = std::chrono::steady_clock::now();
        acquire(b.p, 1);
        const double one = microsSince(t0);
        st.SetIterationTime(one / 1e6);
        wall += one;
        wire += b.tape.wireMicros();
        waited += b.clock.waitedMicros;
        records += b.tape.records;
        ratios.push_back(one / b.floorMicros());
    }
    if (b.p.ui.quitRequested()) {
        st.SkipWithError("the acquisition failed");
        return;
    }
    const double runs = static_cast<double>(st.iterations());
    const std::string name = caseName("acquirePaced", c);
    st.counters["wall_us"] = wall / runs;
    st.counters["wire_us"] = wire / runs;
    st.counters["waits_us"] = static_cast<double>(waited) / runs;
    st.counters["floor_us"] = (wire + static_cast<double>(waited)) / runs;
    st.counters["records"] = static_cast<double>(records) / runs;
    reportGoal(st, name, "wall_to_floor", wall / (wire + static_cast<double>(waited)), kOverFloorGoal);
    gateMedian(st, name, "wall_to_floor_median", ratios, kOverFloorGate);
}
BENCHMARK(acquirePaced)
    ->ArgNames({"chan", "avg", "filter"})
    ->ArgsProduct({{kDifferential, kSingleEnded}, {1, 32}, {0}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro::bench
