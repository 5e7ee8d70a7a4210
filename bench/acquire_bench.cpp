// The program's own time for one acquisition, against the time its bytes take on the wire.
// The instrument's answers come from a tape recorded on the simulated instrument, so the
// simulation's own work is not counted; the heap allocations of a warm acquisition are.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

#include "alloc_count.h"
#include "bench_goals.h"
#include "bench_links.h"
#include "bench_program.h"
#include "instrument/cal_table.h"
#include "instrument/instrument.h"
#include "measure/filter.h"
#include "measure/trace.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/startup.h"
#include "program/traceability.h"

namespace kelvaro::bench {
namespace {

// At most this share of the wire's time goes to the program's own work.
constexpr double kHostToWireGoal = 0.005;

// This thread's processor time, in microseconds: the program's own work, whatever else the
// machine runs (its wall time on a machine loaded five times over came out 50 times longer).
double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Args: channel code, averages, filter (0 off, 1 at its widest box).
void acquireOnReplay(benchmark::State& st)
{
    const Case c = caseOf(st.range(0), st.range(1), st.range(2));
    ScratchDirectory dir;
    ManualClock clock;
    sim::SimulatedInstrument instrument{clock};
    TapeLink tape{instrument};
    Program p{tape, clock, dir.path};
    loadInterface(p);
    startInstrument(p);
    applyCase(p, c);
    for (int i = 0; i < 3; ++i) acquire(p, 1);

    // One acquisition on tape, with its bytes each way.
    tape.setMode(TapeLink::Mode::Record);
    tape.resetCounts();
    acquire(p, 1);
    const double wireMicros = tape.wireMicros();
    const long records = tape.records;
    tape.setMode(TapeLink::Mode::Replay);
    for (int i = 0; i < 3; ++i) acquire(p, 1);
    if (p.ui.quitRequested() || tape.offTape()) {
        st.SkipWithError("the acquisition did not replay");
        return;
    }

    const long a0 = allocationsSoFar(), b0 = allocatedBytesSoFar();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = threadCpuMicros();
    for (auto _ : st) acquire(p, 1);
    const double cpu1 = threadCpuMicros();
    const auto t1 = std::chrono::steady_clock::now();
    const long a1 = allocationsSoFar(), b1 = allocatedBytesSoFar();   // before the counters allocate

    const double n = static_cast<double>(st.iterations());
    const double hostMicros = (cpu1 - cpu0) / n;
    st.counters["host_us"] = hostMicros;
    st.counters["host_wall_us"] = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
    st.counters["wire_us"] = wireMicros;
    st.counters["host_to_wire"] = hostMicros / wireMicros;
    st.counters["allocs"] = static_cast<double>(a1 - a0) / n;
    st.counters["alloc_bytes"] = static_cast<double>(b1 - b0) / n;
    st.counters["filter_n"] =
        filterSamples(getFilter(p.ui), p.state.settings.filterWidth, tickSeconds(p.instrument.cal), p.state.wfm.increment);
    st.counters["records"] = static_cast<double>(records);
    gateAtMost(caseName("acquireOnReplay", c), "host_to_wire", hostMicros / wireMicros, kHostToWireGoal);
    gateAtMost(caseName("acquireOnReplay", c), "allocs", static_cast<double>(a1 - a0), 0.0);
}
BENCHMARK(acquireOnReplay)
    ->ArgNames({"chan", "avg", "filter"})
    ->ArgsProduct({{kDifferential, kSingleEnded}, {1, 32}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The status line of verification and calibration, as each tick keeps it current: nothing
// allocated while it says the same. Arg: the lockout off (0) or on with the bench never verified,
// LOG locked (1).
void traceStatusTick(benchmark::State& st)
{
    ScratchDirectory dir;
    ManualClock clock;
    sim::SimulatedInstrument instrument{clock};
    Program p{instrument, clock, dir.path};
    loadInterface(p);
    startInstrument(p);
    DuePreferences prefs;
    prefs.lockout = st.range(0) == 1;
    p.trace.status.setPreferences(prefs);
    showTraceStatus(p);
    showTraceStatus(p);

    const long a0 = allocationsSoFar();
    const double cpu0 = threadCpuMicros();
    for (auto _ : st) showTraceStatus(p);
    const double cpu1 = threadCpuMicros();
    const long a1 = allocationsSoFar();
    const double n = static_cast<double>(st.iterations());
    st.counters["tick_us"] = (cpu1 - cpu0) / n;
    st.counters["allocs"] = static_cast<double>(a1 - a0) / n;
    gateAtMost("traceStatusTick/lockout:" + std::to_string(st.range(0)), "allocs", static_cast<double>(a1 - a0), 0.0);
}
BENCHMARK(traceStatusTick)->ArgNames({"lockout"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The filter alone, on a record of noise around a step: its cost must not grow with the box.
// Arg: the filter width in ps at one tick per sample (1: the narrowest box, 3; 1111: the widest, 1000).
void filterAlone(benchmark::State& st)
{
    CalState cal;
    loadCalRow(cal, 0);
    Trace trace;
    const int n = filterSamples(1, static_cast<int>(st.range(0)), tickSeconds(cal), 1);
    Record& z = trace.wfmDataCombined[0];
    for (int i = 0; i < kRecordLength; ++i) z[static_cast<size_t>(i)] = (i < 512 ? 50.0 : 100.0) + (i * 7919 % 13);
    for (auto _ : st) {
        applyFilter(trace, n);   // filtering the filtered record again costs the same
        benchmark::DoNotOptimize(z.data());
    }
    st.counters["filter_n"] = n;
}
BENCHMARK(filterAlone)->ArgName("width_ps")->Arg(1)->Arg(1111)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvaro::bench
