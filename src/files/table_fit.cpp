/*
 * Finds a letter size at which a table fits its width, and the column widths at that size.
 * fitTable asks leastWidths what each column needs, then either shares out the room left or
 * shrinks the letters and asks again; at the smallest size it squeezes the columns instead. Text
 * is measured through the caller's function, so its results, the padding and the total must share
 * one unit. wideSansEm is a separate measure in em, which fitTable does not call itself.
 */
#include "files/table_fit.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kelvaro {

namespace {

// Advance widths of DejaVu Sans and DejaVu Sans Bold in thousandths of an em, for ' ' to '~'.
constexpr std::array<short, 95> kRegular = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632, 575, 775,
    752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390,
    337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
    635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
constexpr std::array<short, 95> kBold = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365, 696, 696, 696, 696,
    696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830, 683, 683, 821,
    837, 372, 372, 775, 637, 995, 837, 850, 733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457,
    365, 457, 838, 500, 500, 675, 716, 593, 716, 678, 435, 716, 712, 343, 343, 665, 343, 1042, 712, 687,
    716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};
constexpr short kOhmRegular = 764, kOhmBold = 850;

// The words of a title, split at spaces.
std::vector<std::string_view> words(std::string_view text)
{
    // These are views into text, so the text must outlive them. A run of spaces yields no empty
    // words.
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

double longestWord(std::string_view text, double points, bool bold, const TextMeasure& measure)
{
    double w = 0;
    for (std::string_view word : words(text)) w = std::max(w, measure(word, points, bold));
    return w;
}

// Each column's least width at points: [0] the first column's longest word, the others their
// widest figure or title word; all with the padding.
std::vector<double> leastWidths(const TableFitRequest& r, size_t columns, double points, const TextMeasure& measure)
{
    std::vector<double> need(columns, 0.0);
    for (size_t row = 0; row < r.rows.size(); ++row) {
        for (size_t c = 0; c < columns && c < r.rows[row].size(); ++c) {
            const std::string& cell = r.rows[row][c];
            const bool bold = row == 0 || (c < r.boldColumns.size() && r.boldColumns[c]);
            // Titles and names may break at spaces, so only their longest word counts; a body
            // figure counts whole, spaces included.
            const bool mayWrap = row == 0 || c == 0;
            need[c] = std::max(need[c], mayWrap ? longestWord(cell, points, bold, measure) : measure(cell, points, bold));
        }
    }
    // Added once, after the maximum, so a column of empty cells still gets its padding.
    for (double& n : need) n += r.padding;
    return need;
}

}  // namespace

FittedTable fitTable(const TableFitRequest& r, const TextMeasure& measure)
{
    FittedTable out;
    size_t columns = 0;
    for (const auto& row : r.rows) columns = std::max(columns, row.size());
    if (columns == 0) return out;
    // With a step of zero or less the size would never come down to minPoints and the loop could
    // run forever.
    const double step = r.step > 0 ? r.step : 0.5;
    for (double points = r.points;; points -= step) {
        // The last try is at minPoints exactly: from 10 by 0.5 with a minimum of 8.8, the sizes
        // are 10, 9.5, 9 and 8.8.
        if (points < r.minPoints) points = r.minPoints;
        const std::vector<double> need = leastWidths(r, columns, points, measure);
        double figures = 0;
        for (size_t c = 1; c < columns; ++c) figures += need[c];
        out.points = points;
        out.widths = need;
        if (figures + need[0] <= r.total) {
            // Room left after the names on one line goes to titles that would wrap, in order.
            double names = 0;
            for (size_t row = 1; row < r.rows.size(); ++row)
                if (!r.rows[row].empty())
                    names = std::max(names, measure(r.rows[row][0], points, !r.boldColumns.empty() && r.boldColumns[0]));
            // Negative when the names cannot stand on one line; the titles then get nothing and
            // the names wrap. With a total of 100, figures 60 and names 30 with padding, spare is
            // 10: a title short by 8 gets 8, the next, short by 5, gets 2, and the first column
            // keeps 30.
            double spare = r.total - figures - std::max(need[0], names + r.padding);
            for (size_t c = 1; c < columns && spare > 0 && !r.rows.empty(); ++c) {
                if (c >= r.rows[0].size()) break;
                const double title = measure(r.rows[0][c], points, true) + r.padding;
                const double extra = std::min(spare, std::max(0.0, title - out.widths[c]));
                out.widths[c] += extra;
                spare -= extra;
                figures += extra;
            }
            out.widths[0] = r.total - figures;   // the name takes what is left
            out.fits = true;
            return out;
        }
        if (points <= r.minPoints) break;
    }
    // Too much even at the smallest size: every column in proportion to what it needs.
    double sum = 0;
    for (const double w : out.widths) sum += w;
    // A need of 125 in a total of 100 scales by 0.8; fits stays false and points stays at the
    // smallest size.
    for (double& w : out.widths) w *= r.total / sum;
    return out;
}

double wideSansEm(std::string_view utf8, bool bold)
{
    long thousandths = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c < 0x7f) {
            // The tables start at the space: 'A' is 0x41, so entry 33, which is 684 in regular, or
            // 0.684 em.
            thousandths += (bold ? kBold : kRegular)[c - 0x20];
            ++i;
            continue;
        }
        // A stray continuation byte counts as a character of its own, so the loop still moves on.
        size_t length = 1;
        if ((c & 0xe0) == 0xc0) length = 2;
        else if ((c & 0xf0) == 0xe0) length = 3;
        else if ((c & 0xf8) == 0xf0) length = 4;
        const bool ohm = utf8.substr(i, 2) == "\u03a9";
        thousandths += ohm ? (bold ? kOhmBold : kOhmRegular) : 1000;
        i += length;
    }
    return static_cast<double>(thousandths) / 1000.0;
}

}  // namespace kelvaro
