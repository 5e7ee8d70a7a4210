// Report tables sized from their figures: every figure on one line, the name column the rest.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "files/table_fit.h"

namespace kelvaro {
namespace {

// One unit per letter, two for a bold one, at 10 points; in proportion to the size.
double monoMeasure(std::string_view text, double points, bool bold)
{
    return static_cast<double>(text.size()) * (bold ? 2.0 : 1.0) * points / 10.0;
}

TEST(TableFit, FigureColumnsHoldTheirWidestFigureAndTheNameTakesTheRest)
{
    struct Case {
        const char* what;
        double total;
        double points;          // the size it must come out at
        std::vector<double> widths;
        bool fits;
    };
    // At 10 points: titles "Class", "N", "Mean two", bold, may wrap at spaces, so "Mean" (8) counts,
    // not "Mean two"; figures "1000" (4) and "100.000" (7); the name's longest word "Class" (10).
    // With the padding of 1: 11 + 5 + 9 = 25. With room to spare, the names on one line (16) come
    // first, then the title "Mean two" (17) on one line.
    const Case cases[] = {
        {"room to spare: whole titles, the name the rest", 40, 10, {18, 5, 17}, true},
        {"room for the names, a title wraps", 32, 10, {16, 5, 11}, true},
        {"shrinks step by step until it fits (7 points: 8 + 3.8 + 6.6)", 20, 7, {9.6, 3.8, 6.6}, true},
        {"too narrow at the smallest size: in proportion", 10, 5, {6 * 10 / 14.0, 3 * 10 / 14.0, 5 * 10 / 14.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableFitRequest r;
        r.rows = {{"Class", "N", "Mean two"}, {"DIFF100 100 Ohm", "1000", "100.000"}, {"L1", "7", "n/a"}};
        r.total = c.total;
        r.padding = 1;
        r.points = 10;
        r.minPoints = 5;
        r.step = 1;
        const FittedTable t = fitTable(r, monoMeasure);
        EXPECT_EQ(t.points, c.points);
        EXPECT_EQ(t.fits, c.fits);
        ASSERT_EQ(t.widths.size(), 3u);
        EXPECT_NEAR(std::accumulate(t.widths.begin(), t.widths.end(), 0.0), c.total, 1e-9);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(t.widths[i], c.widths[i], 1e-9) << i;
        }
        if (t.fits) {
            // Every figure fits its column on one line; the name's longest word fits its column.
            EXPECT_GE(t.widths[2] - r.padding, monoMeasure("100.000", t.points, false) - 1e-9);
            EXPECT_GE(t.widths[1] - r.padding, monoMeasure("1000", t.points, false) - 1e-9);
            EXPECT_GE(t.widths[0] - r.padding, monoMeasure("DIFF100", t.points, false) - 1e-9);
        }
    }
}

TEST(TableFit, WideSansWidthsAreDejaVuSansAdvances)
{
    EXPECT_DOUBLE_EQ(wideSansEm("100.000", false), 6 * 0.636 + 0.318);
    EXPECT_DOUBLE_EQ(wideSansEm("100.000", true), 6 * 0.696 + 0.380);
    EXPECT_DOUBLE_EQ(wideSansEm("50 \u03a9", false), 2 * 0.636 + 0.318 + 0.764);
    EXPECT_DOUBLE_EQ(wideSansEm("\xe2\x80\xa6", false), 1.0);   // beyond ASCII: an em
    EXPECT_DOUBLE_EQ(wideSansEm("", true), 0.0);
}

}  // namespace
}  // namespace kelvaro
