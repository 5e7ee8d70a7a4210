/*
 * Writes class statistics as display rows, an aligned text table, CSV and JSON. Each form starts
 * from the same ClassStats and computes no statistics of its own. The table and the rows round to
 * a few decimals through figureText, while CSV and JSON keep twelve digits. An absent figure reads
 * "n/a", an empty field or null, according to the form. The table and CSV ask statsShowBands once
 * for the whole list, so that the heading and all rows have the same columns.
 */
#include "stats/stats_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/quoted_text.h"

namespace kelvaro {

namespace {

// Twelve significant digits: far finer than any reading, and a limit computed as 100 x 1.1
// reads 110, not 110.00000000000001. What is not a finite number reads as none: empty in CSV,
// null in JSON.
std::string exact(double v, const char* none)
{
    if (!std::isfinite(v)) return none;
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

// A value that is present still goes through the finite test above, so infinity and an absent
// figure read the same.
std::string exact(const std::optional<double>& v, const char* none)
{
    return v ? exact(*v, none) : std::string(none);
}

std::string json(double v) { return jsonNumber(v, "%.12g"); }

// Without a chart its figures are still at their initial 0.0. Passing them through here makes them
// absent, so that a class with a single reading does not show control limits of 0.
std::optional<double> chartFigure(const ClassStats& s, double v)
{
    return s.chart.available ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

std::string figureText(const std::optional<double>& v, int decimals)
{
    if (!v || !std::isfinite(*v)) return "n/a";
    // With the sign and the point this leaves room for more than eighty decimals; snprintf would
    // cut off a longer text rather than overrun.
    char text[400];   // the widest double with "%f": 309 digits and the decimals
    std::snprintf(text, sizeof text, "%.*f", decimals, *v);
    return text;
}

// One class with a conditional or left-out reading is enough to give every class the three extra
// columns; the others then show 0 there.
bool statsShowBands(const std::vector<ClassStats>& classes)
{
    return std::any_of(classes.begin(), classes.end(), [](const ClassStats& s) {
        return s.conditionalPassed != 0 || s.conditionalFailed != 0 || s.leftOut != 0;
    });
}

// The order must match statsRow cell for cell: thirteen columns, or sixteen with the bands. Pass
// both functions the same bands value.
std::vector<std::string> statsColumns(bool bands)
{
    std::vector<std::string> columns{"Class", "N",  "Mean", "SD",  "Min", "Max",         "Range",
                                     "% PASS", "Cp", "Cpk", "LCL", "UCL", "Rules broken"};
    if (bands) columns.insert(columns.end(), {"Cond. PASS", "Cond. FAIL", "Left out"});
    return columns;
}

std::vector<std::string> statsRow(const ClassStats& s, const std::string& ohm, bool bands)
{
    const SeriesSummary& m = s.summary;
    // The cells follow the headings of statsColumns. Impedances get three decimals, the percentage
    // one, and Cp and Cpk two.
    std::vector<std::string> row{className(s.coupon, ohm),
            std::to_string(m.count),
            figureText(m.mean, 3),
            figureText(m.sd, 3),
            figureText(m.minimum, 3),
            figureText(m.maximum, 3),
            figureText(m.range, 3),
            figureText(s.percentPass, 1),
            figureText(s.cp, 2),
            figureText(s.cpk, 2),
            figureText(chartFigure(s, s.chart.lower), 3),
            figureText(chartFigure(s, s.chart.upper), 3),
            s.chart.available ? std::to_string(s.chart.broken) : std::string("n/a")};
    if (bands)
        row.insert(row.end(), {std::to_string(s.conditionalPassed), std::to_string(s.conditionalFailed),
                               std::to_string(s.leftOut)});
    return row;
}

void writeStatsTable(std::ostream& out, const std::vector<ClassStats>& classes)
{
    const bool bands = statsShowBands(classes);
    // The heading is the first row, so it takes part in the column widths like the figures below
    // it.
    std::vector<std::vector<std::string>> rows{statsColumns(bands)};
    for (const ClassStats& s : classes) rows.push_back(statsRow(s, "Ohm", bands));
    // Sized from the heading: a row with more cells would index past the end, which is why one
    // bands value serves them all.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // The class name to the left, the figures to the right.
            const std::string pad(widths[i] - row[i].size(), ' ');
            if (i) line += "  ";
            // With a width of 8, "50.125" gets two spaces in front. Figures with the same number
            // of decimals thus line up at the point.
            line += i == 0 ? row[i] + pad : pad + row[i];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

void writeStatsCsv(std::ostream& out, const std::vector<ClassStats>& classes)
{
    out << "class,label,nominal,mode,lower,upper,count,passed,mean,sd,min,max,range,percent_pass,cp,cpk,"
           "centre,sigma,lcl,ucl,mr_bar,mr_ucl,rules_broken";
    const bool bands = statsShowBands(classes);
    // The extra names come last, so the first twenty-three columns keep their places with or
    // without them.
    out << (bands ? ",conditional_pass,conditional_fail,left_out\n" : "\n");
    for (const ClassStats& s : classes) {
        const CouponClass& c = s.coupon;
        const SeriesSummary& m = s.summary;
        // The fields follow the header's order. An absent figure leaves its field empty but keeps
        // its comma, so later fields do not shift. The class name and label are quoted because a
        // label is free text.
        out << csvQuoted(className(c)) << ',' << csvQuoted(c.label) << ',' << exact(c.nominal, "") << ','
            << (c.differential ? "DIFF" : "SE") << ',' << exact(c.lower, "") << ',' << exact(c.upper, "") << ','
            << m.count << ',' << s.passed << ',' << exact(m.mean, "") << ',' << exact(m.sd, "") << ','
            << exact(m.minimum, "") << ',' << exact(m.maximum, "") << ',' << exact(m.range, "") << ','
            << exact(s.percentPass, "") << ',' << exact(s.cp, "") << ',' << exact(s.cpk, "") << ','
            << exact(chartFigure(s, s.chart.centre), "") << ',' << exact(chartFigure(s, s.chart.sigma), "") << ','
            << exact(chartFigure(s, s.chart.lower), "") << ',' << exact(chartFigure(s, s.chart.upper), "") << ','
            << exact(chartFigure(s, s.chart.mrCentre), "") << ',' << exact(chartFigure(s, s.chart.mrUpper), "") << ','
            << (s.chart.available ? std::to_string(s.chart.broken) : std::string());
        if (bands) out << ',' << s.conditionalPassed << ',' << s.conditionalFailed << ',' << s.leftOut;
        out << '\n';
    }
}

// Builds the object by hand in one string; no classes give {"classes":[]}. withPoints adds the
// series behind each chart. Unlike the table and CSV, every class carries the band counts, even
// when all are 0.
std::string statsJson(const std::vector<ClassStats>& classes, bool withPoints)
{
    std::string j = "{\"classes\":[";
    for (size_t k = 0; k < classes.size(); ++k) {
        const ClassStats& s = classes[k];
        const CouponClass& c = s.coupon;
        const SeriesSummary& m = s.summary;
        if (k) j += ',';
        j += "{\"class\":" + jsonQuoted(className(c)) + ",\"label\":" + jsonQuoted(c.label);
        j += ",\"nominal\":" + json(c.nominal) + ",\"mode\":" + (c.differential ? "\"DIFF\"" : "\"SE\"");
        j += ",\"lower\":" + json(c.lower) + ",\"upper\":" + json(c.upper);
        j += ",\"count\":" + std::to_string(m.count) + ",\"passed\":" + std::to_string(s.passed);
        j += ",\"mean\":" + exact(m.mean, "null") + ",\"sd\":" + exact(m.sd, "null");
        j += ",\"min\":" + exact(m.minimum, "null") + ",\"max\":" + exact(m.maximum, "null");
        j += ",\"range\":" + exact(m.range, "null") + ",\"percent_pass\":" + exact(s.percentPass, "null");
        j += ",\"cp\":" + exact(s.cp, "null") + ",\"cpk\":" + exact(s.cpk, "null");
        // Each band apart and the readings left out, after the fields the object always had.
        const std::string bands = ",\"conditional_pass\":" + std::to_string(s.conditionalPassed) +
                                  ",\"conditional_fail\":" + std::to_string(s.conditionalFailed) +
                                  ",\"left_out\":" + std::to_string(s.leftOut) + "}";
        j += ",\"chart\":";
        if (!s.chart.available) {
            j += "null" + bands;
            // A class without a chart is complete here, and the next turn of the loop writes the
            // comma before the next class.
            continue;
        }
        const ImrChart& ch = s.chart;
        j += "{\"centre\":" + json(ch.centre) + ",\"sigma\":" + json(ch.sigma) + ",\"lcl\":" + json(ch.lower) +
             ",\"ucl\":" + json(ch.upper) + ",\"mr_bar\":" + json(ch.mrCentre) + ",\"mr_ucl\":" + json(ch.mrUpper) +
             ",\"rules_broken\":" + std::to_string(ch.broken);
        if (withPoints) {
            j += ",\"values\":[";
            // The inner += yields j itself, so the comma, written before each entry but the first,
            // goes in ahead of the number.
            for (size_t i = 0; i < ch.values.size(); ++i) (j += i ? "," : "") += json(ch.values[i]);
            j += "],\"moving_ranges\":[";
            // The first entry is null, as the first value has no neighbour before it; the three
            // arrays therefore have equal length and share their indices.
            for (size_t i = 0; i < ch.movingRanges.size(); ++i) (j += i ? "," : "") += exact(ch.movingRanges[i], "null");
            j += "],\"rules\":[";
            // Each entry is the sum of the point's RunRule bits: a point breaking rules 1 and 4 is
            // written as 1 + 8 = 9, and 0 means none.
            for (size_t i = 0; i < ch.rules.size(); ++i) (j += i ? "," : "") += std::to_string(ch.rules[i]);
            j += ']';
        }
        j += "}" + bands;
    }
    return j += "]}";
}

}  // namespace kelvaro
