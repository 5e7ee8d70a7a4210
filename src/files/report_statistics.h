// The statistics of a session's readings by coupon class, as the reports show them: the samples
// taken from the log's readings (voided ones left out), and the painter of a class's I-MR chart
// as a picture for the .docx, which whoever can draw (the Qt view) provides.
#pragma once

#include <string>
#include <vector>

#include "stats/class_stats.h"

namespace kelvaro {

struct ReportReading;

// Paints a class's I-MR chart as a PNG's bytes of the given size; empty when it could not.
class StatsChartPainter {
public:
    virtual ~StatsChartPainter() = default;
    virtual std::string png(const ClassStats& stats, int widthPx, int heightPx) = 0;
};

// The .docx's statistics page: only when asked for (the document is otherwise byte for byte
// what it always was), its charts painted by the painter; without one the page has the table.
struct ReportStatistics {
    bool on = false;
    StatsChartPainter* painter = nullptr;
};

// A logged reading as the statistics take it: the coupon label of a defined session (none in a
// quick one), its nominal, limits and mode, its average impedance and its verdict as logged.
StatSample reportSample(const ReportReading& r, bool defined);

// The run rules' legend lines, "1: one point beyond 3 sigma", ...
std::vector<std::string> runRuleLines();

}  // namespace kelvaro
