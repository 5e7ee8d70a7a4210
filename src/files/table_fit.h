// Column widths for a report's table of figures, worked out from what the cells hold: each figure
// column as wide as its widest figure (and its title's longest word) needs, the first column (a
// name, which may wrap at its spaces) the rest, and a smaller letter size when they cannot all fit.
// Room left once the names stand on one line widens the columns whose titles would wrap.
// A figure is never broken over two lines, nor cut short.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// The width of text set at points, bold or not, in the caller's unit.
using TextMeasure = std::function<double(std::string_view text, double points, bool bold)>;

struct TableFitRequest {
    std::vector<std::vector<std::string>> rows;   // row 0 the titles (bold; they may wrap at spaces)
    std::vector<bool> boldColumns;                // body cells of these columns are bold (missing: not)
    double total = 0;                             // the table's width
    double padding = 0;                           // a cell's inner margins, both sides together
    double points = 0;                            // the size wanted
    double minPoints = 0;                         // the smallest size it may shrink to
    double step = 0.5;                            // shrinking by this much at a time
};

struct FittedTable {
    std::vector<double> widths;   // one per column, adding up to the total
    double points = 0;            // the size the cells are set at
    bool fits = false;            // false: even at minPoints the figures need more than the total
};

FittedTable fitTable(const TableFitRequest& request, const TextMeasure& measure);

// The width in em of text in DejaVu Sans (bold or regular), whose figures are as wide as
// Verdana's and wider than those of Arial and the faces made to its metrics (Liberation Sans,
// Arimo, Nimbus Sans, Helvetica). A document that names Arial is laid out with these widths, so
// its tables hold whatever sans-serif face the reader's word processor puts in Arial's place.
// Letters beyond ASCII count as one em, but for the Ohm sign.
double wideSansEm(std::string_view utf8, bool bold);

}  // namespace kelvaro
