// The text of a stored waveform file: a header line of 16 comma-separated fields, then 1024
// lines of one point each, "x,y". Positions in the header are absolute.
#pragma once

#include <string>
#include <string_view>

#include "base/record.h"

namespace kelvaro {

inline constexpr int kWaveformLines = 1 + kRecordLength;
// Longest line a waveform file may have; the writer's lines are far shorter.
inline constexpr size_t kMaxWaveformLine = 255;
// The reader looks no further than this into a file: 1025 lines of the longest length.
inline constexpr size_t kMaxWaveformBytes = kWaveformLines * (kMaxWaveformLine + 2);

struct WaveformHeader {
    int xUnits = 0;
    int yUnits = 0;
    double xStart = 0.0, xEnd = 0.0;
    int filterWidth = 0;
    int filter = 0;
    int testMode = 0;
    int diff = 0;
    double ymin = 0.0, ymax = 0.0;
    double dielK = 0.0;
    double xZero = 0.0;
    double couponStart = 0.0, couponEnd = 0.0;
    double limitMin = 0.0, limitMax = 0.0;
};

// The header line, with its line feed.
std::string formatWaveformHeader(const WaveformHeader& h);
// One point line, with its line feed.
std::string formatWaveformPoint(double x, double y);

// The 16 fields of a header line (without its line end): integers where the format has them,
// finite reals elsewhere, blanks allowed around each. False when it does not read.
bool parseWaveformHeader(std::string_view line, WaveformHeader* out);
// "x,y", both finite reals. False when it does not read.
bool parseWaveformPoint(std::string_view line, double* x, double* y);

// Reads a whole file (LF or CR LF lines): the header, then 1024 points into x and y. Lines past
// the 1025th are not read. Returns the first line that is missing or does not read, 0 when all
// did; out, x and y are then unspecified.
int parseWaveformText(std::string_view text, WaveformHeader* out, Record* x, Record* y);

}  // namespace kelvaro
