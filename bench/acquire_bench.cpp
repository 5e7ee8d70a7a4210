// Host cost of one differential acquisition on the simulated instrument with an instant link,
// and the heap allocations it makes once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "core/clock.h"
#include "core/program.h"
#include "core/startup.h"
#include "instrument/sim/simulated_instrument.h"
#include "settings/accessors.h"
#include "waveform/acquisition.h"

namespace {

std::atomic<long> allocs{0}, allocBytes{0};
std::atomic<bool> allocatedPerAcquisition{false};   // fails the run: the pipeline must not allocate

void* countedAlloc(std::size_t n)
{
    allocs.fetch_add(1, std::memory_order_relaxed);
    allocBytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
    if (void* q = std::malloc(n ? n : 1)) return q;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* q) noexcept { std::free(q); }
void operator delete[](void* q) noexcept { std::free(q); }
void operator delete(void* q, std::size_t) noexcept { std::free(q); }
void operator delete[](void* q, std::size_t) noexcept { std::free(q); }

namespace {

using namespace kelvaro;

// A started program on a Q4 with the differential coupon, in a scratch working directory.
struct Bench {
    std::filesystem::path dir;
    ManualClock clock;
    sim::SimulatedInstrument instrument{clock, sim::SimOptions{.pacing = false}};
    Program p{instrument, clock, makeDir()};

    Bench()
    {
        loadInterface(p);
        startInstrument(p);
    }
    ~Bench() { std::filesystem::remove_all(dir); }

    std::filesystem::path makeDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "kelvaro-bench-XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("no scratch directory");
        dir = t;
        return dir;
    }
};

// Args: averages, filter (0 off, 1 on at its widest box).
void acquireDiff(benchmark::State& st)
{
    Bench b;
    Program& p = b.p;
    setAcqNum(p, static_cast<int>(st.range(0)));
    if (st.range(1) == 1) {
        // The widest box, 1000 samples, needs one tick per sample (a window under 1024 ticks)
        // and a width past the control's 1000 ps: trunc(1.1 * trunc(1111 ps / tick)) = 1000.
        setXStart(p, 110.0);
        setXEnd(p, 119.0);
        setFilter(p, 1);
        p.state.settings.filterWidth = 1111;
    }
    for (int i = 0; i < 3; ++i) acquire(p, 1);
    if (p.ui.quitRequested()) st.SkipWithError("acquisition failed");
    st.counters["filter_n"] = filterSamples(p, getFilter(p));
    st.counters["increment"] = p.state.link.increment;

    const long a0 = allocs.load(), b0 = allocBytes.load();
    for (auto _ : st) acquire(p, 1);
    const long a1 = allocs.load(), b1 = allocBytes.load();   // before the counters allocate
    const double n = static_cast<double>(st.iterations());
    st.counters["allocs_per_acq"] = static_cast<double>(a1 - a0) / n;
    st.counters["bytes_per_acq"] = static_cast<double>(b1 - b0) / n;
    if (a1 != a0) allocatedPerAcquisition = true;
}
BENCHMARK(acquireDiff)->ArgNames({"avg", "filter"})->ArgsProduct({{1, 32}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (allocatedPerAcquisition) {
        std::fprintf(stderr, "kelvaro_bench: the acquisition allocated on the heap\n");
        return 1;
    }
    return 0;
}
