// Class statistics as text: an aligned table for people, CSV and JSON for programs. A figure
// that is not available reads "n/a" in the table, is empty in CSV and null in JSON.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "stats/class_stats.h"

namespace kelvaro {

// A figure at the given decimals, or "n/a".
std::string figureText(const std::optional<double>& v, int decimals);

// The table's columns and each class's row of texts, as the table, the window and the report
// show them: Class, N, Mean, SD, Min, Max, Range, % PASS, Cp, Cpk, LCL, UCL, Rules broken; with
// bands, then Cond. PASS, Cond. FAIL and Left out (readings that measured no coupon).
std::vector<std::string> statsColumns(bool bands = false);
std::vector<std::string> statsRow(const ClassStats& s, const std::string& ohm = "Ohm", bool bands = false);

// Whether a class counts a conditional band or a reading left out: only then do the table and
// the CSV have the band columns, so they are as they always were under the rule simple.
bool statsShowBands(const std::vector<ClassStats>& classes);

void writeStatsTable(std::ostream& out, const std::vector<ClassStats>& classes);
void writeStatsCsv(std::ostream& out, const std::vector<ClassStats>& classes);
// One line, no line end: {"classes":[...]}, each class with its chart's limits, and with its
// points (values, moving ranges, broken rules) when withPoints; then, last in each class,
// conditional_pass, conditional_fail and left_out.
std::string statsJson(const std::vector<ClassStats>& classes, bool withPoints);

}  // namespace kelvaro
