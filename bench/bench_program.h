// A program on the simulated Q4 with the differential coupon on its bench, in a scratch
// working directory, and the settings each measured case asks for.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "instrument/sim/simulated_instrument.h"
#include "program/program.h"

namespace kelvaro::bench {

// Channel codes of the menu: the differential pair, and the single-ended CH1+.
constexpr int kDifferential = 4;
constexpr int kSingleEnded = 14;

inline std::filesystem::path scratchDirectory()
{
    std::string t = (std::filesystem::temp_directory_path() / "kelvaro-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("no scratch directory");
    return t;
}

// The scratch directory outlives the program that works in it.
struct ScratchDirectory {
    std::filesystem::path path = scratchDirectory();
    ~ScratchDirectory() { std::filesystem::remove_all(path); }
};

// Channel, averages, and the filter off or at its widest box of 1000 samples.
struct Case {
    int channel = kDifferential;
    int averages = 1;
    bool widestFilter = false;
};

// Sets the case's channel, averages and filter on a started program.
void applyCase(Program& p, const Case& c);

// The case from a benchmark's arguments: channel code, averages, filter (0 off, 1 widest).
inline Case caseOf(long channel, long averages, long filter)
{
    return {static_cast<int>(channel), static_cast<int>(averages), filter == 1};
}

// The name Google Benchmark gives a case: "prefix/chan:4/avg:1/filter:0".
inline std::string caseName(const char* prefix, const Case& c)
{
    return std::string(prefix) + "/chan:" + std::to_string(c.channel) + "/avg:" + std::to_string(c.averages) +
           "/filter:" + (c.widestFilter ? "1" : "0");
}

}  // namespace kelvaro::bench
