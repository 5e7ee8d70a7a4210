/*
 * Turns a PdfReport into the bytes of a PDF: cover pages with a summary, the table of readings and
 * a sign-off block, then one page for each entry in the report's pages. The cover is planned
 * before anything is drawn, because every footer states the total page count. Drawing goes through
 * Page, which takes points and scales them to the writer's resolution, so the layout code never
 * handles device units except where it uses the painter directly. The plan and the drawing share
 * the same row heights and gaps, so a change to one must be made in the other. Any failure to
 * open, lay out or finish the document gives an empty string.
 */
#include "app/qt_pdf_report.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvaro {

namespace {

// Everything is laid out in points (1/72 in) and drawn at the writer's resolution.
constexpr int kResolution = 1200;
constexpr double kMargin = 36.0;                 // half an inch, as the .docx
constexpr double kHeaderHeight = 22.0;           // header line and the rule under it
constexpr double kFooterHeight = 22.0;
constexpr double kRow = 15.0;                    // a table row
// Room kept for signOff, whose lowest part, the date box, ends 82 points below its top.
constexpr double kSignOffHeight = 96.0;

const QColor kInk(30, 30, 30);
const QColor kMuted(100, 100, 100);
const QColor kRule(170, 170, 170);
const QColor kShade(235, 238, 242);
const QColor kPass(27, 127, 42);
const QColor kFail(192, 40, 30);
const QColor kVoid(120, 120, 120);
const QColor kTrace(20, 60, 160);
const QColor kBand(225, 242, 225);
const QColor kCoupon(200, 140, 0);      // the coupon's start and end, as the screen's yellow marks

QString q(const std::string& s) { return QString::fromStdString(s); }

// Any text other than PASS or FAIL, an empty one included, gets the grey of a void reading.
QColor verdictColour(const std::string& verdict)
{
    if (verdict == "PASS") return kPass;
    if (verdict == "FAIL") return kFail;
    return kVoid;
}

// Draws in points on a writer page; fonts are given in points too.
class Page {
public:
    // The width and height are those of the whole sheet in points; the margins are taken off here,
    // not by the writer. The painter is only referenced and must outlive the page.
    Page(QPainter& painter, double width, double height) : p_(painter), width_(width), height_(height)
    {
        // At 1200 dots per inch one point is 16.67 device units. The writer must be set to the
        // same kResolution, or shapes and text would no longer match in size.
        scale_ = kResolution / 72.0;
    }
    double width() const { return width_; }
    double height() const { return height_; }
    double left() const { return kMargin; }
    double right() const { return width_ - kMargin; }
    double top() const { return kMargin + kHeaderHeight; }
    // The header and footer strips are already taken off, so content may fill top() to bottom().
    // On A4, 842 points high, that is 58 to 784.
    double bottom() const { return height_ - kMargin - kFooterHeight; }
    double textWidth() const { return right() - left(); }

    QFont font(double points, bool bold = false, bool mono = false) const
    {
        QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        // Not multiplied by scale_: Qt converts point sizes with the resolution of the device it
        // paints on.
        f.setPointSizeF(points);
        f.setBold(bold);
        // Without ligatures: "fi" stays two letters, so the text is found as it is typed.
        f.setStyleStrategy(QFont::PreferNoShaping);
        return f;
    }
    QRectF r(double x, double y, double w, double h) const { return {x * scale_, y * scale_, w * scale_, h * scale_}; }
    QPointF at(double x, double y) const { return {x * scale_, y * scale_}; }
    double s(double points) const { return points * scale_; }

    // One line of text in a box, elided to fit.
    void text(double x, double y, double w, double h, const QString& text, const QFont& f, const QColor& colour,
              int align = Qt::AlignLeft | Qt::AlignVCenter)
    {
        p_.setFont(f);
        p_.setPen(colour);
        // The metrics are taken for the painter's device, so they are in the same units as s(w);
        // metrics for the screen would cut the text at the wrong place.
        const QString shown = QFontMetricsF(f, p_.device()).elidedText(text, Qt::ElideRight, s(w));
        p_.drawText(r(x, y, w, h), align, shown);
    }
    // Wrapped text; the height it took, in points.
    double paragraph(double x, double y, double w, const QString& text, const QFont& f, const QColor& colour)
    {
        p_.setFont(f);
        p_.setPen(colour);
        const QRectF box = r(x, y, w, height_);
        // Measured with the same flags as the drawing below, so the height returned is the height
        // used. Callers add it to y to place what follows.
        const QRectF used = p_.boundingRect(box, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
        p_.drawText(box, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
        return used.height() / scale_;
    }
    void fill(double x, double y, double w, double h, const QColor& colour) { p_.fillRect(r(x, y, w, h), colour); }
    void line(double x1, double y1, double x2, double y2, const QColor& colour, double width = 0.5,
              Qt::PenStyle style = Qt::SolidLine)
    {
        QPen pen(colour, s(width), style);
        // Flat ends stop a line exactly at its end points; Qt's default square cap would add half
        // the pen's width at each end and lengthen every dash.
        pen.setCapStyle(Qt::FlatCap);
        p_.setPen(pen);
        p_.drawLine(at(x1, y1), at(x2, y2));
    }
    void frame(double x, double y, double w, double h, const QColor& colour, double width = 0.5)
    {
        p_.setPen(QPen(colour, s(width)));
        // drawRect also fills with the current brush, so it is cleared to leave the content under
        // the frame visible.
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(r(x, y, w, h));
    }
    QPainter& painter() { return p_; }

private:
    QPainter& p_;
    double width_, height_, scale_;
};

// The header and footer of every page: the report's header text and title, "Page n of m".
void drawFrame(Page& page, const PdfReport& report, int number, int count)
{
    const double y = kMargin;
    page.text(page.left(), y, page.textWidth() * 0.5, 14, q(report.header), page.font(8.5, true), kInk);
    page.text(page.left() + page.textWidth() * 0.5, y, page.textWidth() * 0.5, 14, q(report.title), page.font(8.5),
              kMuted, Qt::AlignRight | Qt::AlignVCenter);
    page.line(page.left(), y + 16, page.right(), y + 16, kRule);
    // The rule 4 points above this lies at height - 54, and bottom() at height - 58, so content
    // that keeps to bottom() stays clear of the footer.
    const double foot = page.height() - kMargin - 14;
    page.line(page.left(), foot - 4, page.right(), foot - 4, kRule);
    page.text(page.left(), foot, page.textWidth() * 0.6, 14, q(report.creator), page.font(8), kMuted);
    page.text(page.left(), foot, page.textWidth(), 14,
              QStringLiteral("Page %1 of %2").arg(number).arg(count), page.font(8.5), kInk,
              Qt::AlignRight | Qt::AlignVCenter);
}

// A two-column table of labels and values, as the .docx's data table; its height.
double labelTable(Page& page, double y, const std::vector<std::pair<std::string, std::string>>& rows,
                  double labelWidth)
{
    const double x = page.left(), w = page.textWidth();
    // coverSummary and readingPage repeat this kRow + 3 to work out the table's height, so the
    // three must change together.
    const double rowHeight = kRow + 3;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double top = y + static_cast<double>(i) * rowHeight;
        if (i % 2 == 0) page.fill(x, top, w, rowHeight, kShade);
        page.text(x + 6, top, labelWidth - 8, rowHeight, q(rows[i].first), page.font(9.5, true), kInk);
        page.text(x + labelWidth, top, w - labelWidth - 6, rowHeight, q(rows[i].second), page.font(9.5), kInk);
    }
    const double height = static_cast<double>(rows.size()) * rowHeight;
    page.frame(x, y, w, height, kRule);
    page.line(x + labelWidth - 4, y, x + labelWidth - 4, y + height, kRule);
    return height;
}

// The columns of the cover's table of readings: title, share of the width, alignment.
struct Column {
    // The shares add up to 1.00, so the columns fill the text width exactly.
    const char* title;
    double share;
    int align;
};
constexpr Column kColumns[] = {
    {"#", 0.06, Qt::AlignRight}, {"Coupon / Serial", 0.24, Qt::AlignLeft}, {"Verdict", 0.10, Qt::AlignLeft},
    {"Average", 0.12, Qt::AlignRight}, {"Minimum", 0.12, Qt::AlignRight}, {"Maximum", 0.12, Qt::AlignRight},
    {"Limits (Ohm)", 0.24, Qt::AlignRight},
};

void tableHead(Page& page, double y)
{
    page.fill(page.left(), y, page.textWidth(), kRow + 2, QColor(60, 70, 85));
    double x = page.left();
    for (const Column& c : kColumns) {
        const double w = c.share * page.textWidth();
        page.text(x + 4, y, w - 8, kRow + 2, QString::fromUtf8(c.title), page.font(8.5, true), Qt::white,
                  c.align | Qt::AlignVCenter);
        x += w;
    }
}

void tableRow(Page& page, double y, int number, const PdfCoverRow& row)
{
    // Shading follows the reading's number, not its place on the page, so the stripes carry on
    // evenly over a page break.
    if (number % 2 == 0) page.fill(page.left(), y, page.textWidth(), kRow, kShade);
    // The cells stand in the order of kColumns, whose size drives the loop below; a new column
    // needs an entry in both, and the verdict must stay at index 2 to get its colour.
    const QString cells[] = {QString::number(number), q(row.name),    q(row.verdict), q(row.average),
                             q(row.minimum),          q(row.maximum), q(row.limits)};
    double x = page.left();
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        const double w = kColumns[i].share * page.textWidth();
        const bool verdict = i == 2;
        page.text(x + 4, y, w - 8, kRow, cells[i], page.font(8.5, verdict), verdict ? verdictColour(row.verdict) : kInk,
                  kColumns[i].align | Qt::AlignVCenter);
        x += w;
    }
}

// "Completed by:" and "Reviewed by:", each with a signature and a date line.
void signOff(Page& page, double y)
{
    const double half = page.textWidth() / 2;
    const char* who[] = {"Completed by:", "Reviewed by:"};
    for (int i = 0; i < 2; ++i) {
        const double x = page.left() + i * half;
        page.text(x, y, half - 12, 16, QString::fromUtf8(who[i]), page.font(10, true), kInk);
        page.line(x, y + 48, x + half - 24, y + 48, kInk);
        page.text(x, y + 50, half - 24, 12, QStringLiteral("Name, signature"), page.font(7.5), kMuted);
        page.text(x, y + 66, 40, 16, QStringLiteral("Date:"), page.font(10, true), kInk);
        page.line(x + 40, y + 80, x + half - 24, y + 80, kInk);
    }
}

// Where the cover's parts go: the readings of the table on each cover page, and whether the
// sign-off block needs a page of its own after them.
struct CoverPlan {
    // A count of 0 after the first page marks a page that holds only the sign-off block.
    std::vector<std::pair<size_t, size_t>> pages;   // first reading, count
    double firstTableTop = 0.0;
};

// A fixed height that does not follow the number of session rows. With seven label rows, the two
// dates included, the figures end 226 points below the page's top, just above the table's heading
// at 230.
constexpr double kSummaryHeight = 250.0;             // title, session and figures above the table

// Fills cover pages with readings from the first on and returns at least one page, even for an
// empty table. On A4 the first page takes 30 rows and later ones 45, so 40 readings are split into
// 30 and 10.
CoverPlan planCover(const PdfReport& report, const Page& page)
{
    CoverPlan plan;
    plan.firstTableTop = page.top() + kSummaryHeight;
    const auto rowsBetween = [&](double top, double bottom) {
        // The table's head takes kRow + 2 first and only whole rows count: (784 - 308 - 17) / 15 =
        // 30.6 gives 30 on the first A4 page. The maximum keeps a negative room from being cast to
        // a huge size_t.
        return static_cast<size_t>(std::max(0.0, std::floor((bottom - top - (kRow + 2)) / kRow)));
    };
    size_t next = 0;
    double top = plan.firstTableTop;
    const size_t total = report.table.size();
    for (;;) {
        const size_t fit = rowsBetween(top, page.bottom());
        const size_t take = std::min(fit, total - next);
        plan.pages.push_back({next, take});
        next += take;
        const double end = top + (kRow + 2) + static_cast<double>(take) * kRow;
        if (next == total) {
            // The sign-off block goes under the table, or on a page of its own.
            if (end + 24 + kSignOffHeight > page.bottom()) plan.pages.push_back({total, 0});
            break;
        }
        // Later pages have no summary, only a short heading above the table; render starts them at
        // the same height.
        top = page.top() + 30;
    }
    return plan;
}

void coverSummary(Page& page, const PdfReport& report)
{
    double y = page.top() + 6;
    page.text(page.left(), y, page.textWidth(), 26, QStringLiteral("Impedance Test Report"), page.font(18, true), kInk);
    y += 34;
    std::vector<std::pair<std::string, std::string>> rows = report.session;
    rows.push_back({"First reading:", report.firstStamp.empty() ? "-" : report.firstStamp});
    rows.push_back({"Last reading:", report.lastStamp.empty() ? "-" : report.lastStamp});
    const double left = labelTable(page, y, rows, 110);
    (void)left;

    // The figures, as boxes across the page.
    y += static_cast<double>(rows.size()) * (kRow + 3) + 14;
    // Steps over the label table with its own row height and leaves a gap of 14 points.
    struct Figure {
        QString label, value;
        QColor colour;
    };
    std::vector<Figure> figures = {
        {QStringLiteral("Readings"), QString::number(report.readings), kInk},
        {QStringLiteral("PASS"), QString::number(report.passed), kPass},
        {QStringLiteral("FAIL"), QString::number(report.failed), kFail},
        {QStringLiteral("VOID"), QString::number(report.voided), kVoid},
        {QStringLiteral("Yield"), q(report.yield), kInk},
    };
    if (report.unreadable > 0)
        figures.insert(figures.begin() + 4, {QStringLiteral("Unreadable"), QString::number(report.unreadable), kFail});
    // The boxes share what the gaps leave: on A4, 523 points wide inside the margins, five boxes
    // get (523 - 32) / 5 = 98.2 points each, six get 80.5.
    const double gap = 8;
    const double w = (page.textWidth() - gap * static_cast<double>(figures.size() - 1)) / static_cast<double>(figures.size());
    for (size_t i = 0; i < figures.size(); ++i) {
        const double x = page.left() + static_cast<double>(i) * (w + gap);
        page.fill(x, y, w, 46, kShade);
        page.text(x, y + 4, w, 14, figures[i].label, page.font(8.5), kMuted, Qt::AlignHCenter | Qt::AlignVCenter);
        page.text(x, y + 18, w, 24, figures[i].value, page.font(16, true), figures[i].colour,
                  Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

// The graph of a reading: axes with round ticks, the band between the limits, the limits, the
// nominal impedance, the trace; drawn as vectors.
void drawGraph(Page& page, double x, double y, double w, double h, const PdfGraph& g)
{
    const double axisLeft = 44, axisBottom = 30;
    // The plot area inside the frame, leaving room for the tick labels and axis titles on the left
    // and below.
    const double px = x + axisLeft, py = y + 6, pw = w - axisLeft - 8, ph = h - axisBottom - 6;
    page.frame(x, y, w, h, kRule);

    double x0 = 0, x1 = 1;
    // The horizontal range comes from the trace, which need not be sorted. A trace at a single x
    // is widened by 1, so that sx does not divide by zero. Without a trace the coupon gives the
    // range, and without either it is 0 to 1.
    if (!g.x.empty()) {
        const auto [mn, mx] = std::minmax_element(g.x.begin(), g.x.end());
        x0 = *mn;
        x1 = *mx > *mn ? *mx : *mn + 1;
    } else if (g.coupon) {
        x0 = g.coupon->start;
        x1 = g.coupon->end;
    }
    // The vertical range follows the limits, the reading's extremes and the nominal value, not the
    // whole trace, so a steep open end cannot flatten the part that matters. Limits of 90 and 110
    // around 100 give a pad of 12 and an axis from 78 to 122; the pad is at least 1, so the range
    // is never zero.
    const double lo = std::min({g.lower, g.minimum, g.spec}), hi = std::max({g.upper, g.maximum, g.spec});
    const double pad = std::max({(hi - lo) * 0.6, std::abs(g.spec) * 0.1, 1.0});
    const double y0 = lo - pad, y1 = hi + pad;
    const auto sx = [&](double v) { return px + (v - x0) / (x1 - x0) * pw; };
    // Turned over, since y grows downwards on the page: y0 lands on the plot's lower edge and y1
    // on its upper one.
    const auto sy = [&](double v) { return py + ph - (v - y0) / (y1 - y0) * ph; };
    // Picks a tick distance of 1, 2, 5 or 10 times a power of ten, aiming at about six intervals.
    // A range of 30 gives raw = 5 and ticks every 5; a range of 1 gives 0.167, hence 0.2. The
    // range must be above zero for the logarithm.
    const auto step = [](double range) {
        const double raw = range / 6;
        const double unit = std::pow(10.0, std::floor(std::log10(raw)));
        const double f = raw / unit;
        return unit * (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10);
    };

    // Grid and tick labels.
    const double xs = step(x1 - x0), ys = step(y1 - y0);
    // Starts at the first multiple of the step inside the range, for instance 95 for a start of
    // 91.3 and a step of 5. The small tolerance keeps the last tick when repeated adding ends a
    // hair above x1.
    for (double v = std::ceil(x0 / xs) * xs; v <= x1 + 1e-9; v += xs) {
        page.line(sx(v), py, sx(v), py + ph, QColor(225, 225, 225), 0.4);
        page.text(sx(v) - 25, py + ph + 2, 50, 12, QString::number(v, 'g', 6), page.font(7), kMuted,
                  Qt::AlignHCenter | Qt::AlignTop);
    }
    for (double v = std::ceil(y0 / ys) * ys; v <= y1 + 1e-9; v += ys) {
        page.line(px, sy(v), px + pw, sy(v), QColor(225, 225, 225), 0.4);
        page.text(x + 2, sy(v) - 6, axisLeft - 6, 12, QString::number(v, 'g', 6), page.font(7), kMuted,
                  Qt::AlignRight | Qt::AlignVCenter);
    }
    page.text(px, py + ph + 14, pw, 12, QStringLiteral("Round trip (in)"), page.font(7.5), kInk,
              Qt::AlignHCenter | Qt::AlignTop);
    QPainter& painter = page.painter();
    painter.save();
    // The origin moves to the middle of the title's strip before the turn, so the box centred on
    // it runs along the axis with ph as its length. The restore is needed because all later
    // drawing assumes an upright page.
    painter.translate(page.at(x + 8, py + ph / 2));
    painter.rotate(-90);
    painter.setFont(page.font(7.5));
    painter.setPen(kInk);
    painter.drawText(QRectF(page.s(-ph / 2), page.s(-6), page.s(ph), page.s(12)), Qt::AlignCenter,
                     QStringLiteral("Impedance (Ohm)"));
    painter.restore();

    painter.save();
    // Parts of the trace above or below the vertical range are cut off at the plot's edge instead
    // of running over the labels.
    painter.setClipRect(page.r(px, py, pw, ph));
    // The limits mask the judged stretch, 50 % to 70 % of the coupon, as on screen; without the
    // coupon they run the whole width.
    double mx0 = px, mx1 = px + pw;
    if (g.coupon) {
        const double length = g.coupon->end - g.coupon->start;
        // For a coupon from 100 to 112 the judged stretch runs from 106 to 108.4.
        mx0 = sx(g.coupon->start + 0.5 * length);
        mx1 = sx(g.coupon->start + 0.7 * length);
    }
    // Drawn before the limits and the trace so that they stay visible on top of it. The upper
    // limit has the smaller y on the page, hence the order of the subtraction.
    page.fill(mx0, sy(g.upper), mx1 - mx0, sy(g.lower) - sy(g.upper), kBand);
    page.line(mx0, sy(g.upper), mx1, sy(g.upper), kFail, 0.9, Qt::DashLine);
    page.line(mx0, sy(g.lower), mx1, sy(g.lower), kFail, 0.9, Qt::DashLine);
    if (g.coupon) {
        page.line(mx0, sy(g.upper), mx0, sy(g.lower), kFail, 0.9, Qt::DashLine);
        page.line(mx1, sy(g.upper), mx1, sy(g.lower), kFail, 0.9, Qt::DashLine);
        for (const double at : {g.coupon->start, g.coupon->end}) page.line(sx(at), py, sx(at), py + ph, kCoupon, 0.9);
    }
    page.line(px, sy(g.spec), px + pw, sy(g.spec), kPass, 0.7, Qt::DotLine);
    if (!g.x.empty()) {
        // The path is drawn in one go so the joins are rounded and the trace stays a vector. g.y
        // must hold a value for each entry of g.x.
        QPainterPath path(page.at(sx(g.x[0]), sy(g.y[0])));
        for (size_t i = 1; i < g.x.size(); ++i) path.lineTo(page.at(sx(g.x[i]), sy(g.y[i])));
        QPen pen(kTrace, page.s(1.1));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else {
        page.text(px, py, pw, ph, QStringLiteral("No trace file for this reading"), page.font(10), kMuted,
                  Qt::AlignCenter);
    }
    // Ends the clipping before the plot's frame and the legend are drawn, so the full width of the
    // frame's line shows.
    painter.restore();
    page.frame(px, py, pw, ph, kMuted, 0.6);

    // The legend, top right inside the plot.
    const double lx = px + pw - 150, ly = py + 6;
    // Each entry takes 12 points and 4 are spare; the coupon's entry is the fourth, so the box
    // grows from 40 to 52.
    const double lh = g.coupon ? 52 : 40;
    page.fill(lx, ly, 144, lh, QColor(255, 255, 255, 230));
    page.frame(lx, ly, 144, lh, kRule, 0.4);
    page.line(lx + 6, ly + 8, lx + 24, ly + 8, kTrace, 1.1);
    page.text(lx + 28, ly + 2, 114, 12, QStringLiteral("Trace"), page.font(7), kInk);
    page.line(lx + 6, ly + 20, lx + 24, ly + 20, kFail, 0.9, Qt::DashLine);
    page.text(lx + 28, ly + 14, 114, 12, QStringLiteral("Lower / upper limit"), page.font(7), kInk);
    page.line(lx + 6, ly + 32, lx + 24, ly + 32, kPass, 0.7, Qt::DotLine);
    page.text(lx + 28, ly + 26, 114, 12, QStringLiteral("Nominal impedance"), page.font(7), kInk);
    if (g.coupon) {
        page.line(lx + 6, ly + 44, lx + 24, ly + 44, kCoupon, 0.9);
        page.text(lx + 28, ly + 38, 114, 12, QStringLiteral("Coupon start / end"), page.font(7), kInk);
    }
}

void readingPage(Page& page, const PdfReport& report, const PdfReadingPage& r, size_t index)
{
    double y = page.top() + 4;
    const QString count = QStringLiteral("Reading %1 of %2").arg(index + 1).arg(report.pages.size());
    // A line that could not be read has no verdict or graph to show, so its page carries the title
    // in red and the raw line in a monospaced font.
    if (!r.readable) {
        page.text(page.left(), y, page.textWidth(), 22, count, page.font(9), kMuted);
        y += 22;
        y += page.paragraph(page.left(), y, page.textWidth(), q(r.title), page.font(12, true), kFail) + 8;
        page.paragraph(page.left(), y, page.textWidth(), q(r.line), page.font(9, false, true), kInk);
        return;
    }
    page.text(page.left(), y, page.textWidth() - 90, 22, q(r.title), page.font(15, true), kInk);
    page.text(page.left(), y + 20, page.textWidth() - 90, 14, count, page.font(8.5), kMuted);
    // Voiding outranks the verdict: a voided reading shows VOID in grey even if r.verdict says
    // PASS.
    const QString verdict = r.voided ? QStringLiteral("VOID") : q(r.verdict);
    const QColor colour = r.voided ? kVoid : verdictColour(r.verdict);
    page.fill(page.right() - 80, y, 80, 30, colour);
    page.text(page.right() - 80, y, 80, 30, verdict, page.font(14, true), Qt::white, Qt::AlignCenter);
    y += 40;
    if (r.voided) {
        page.frame(page.left(), y, page.textWidth(), 26, kFail, 1.2);
        page.text(page.left() + 8, y, page.textWidth() - 16, 26, q("VOID: " + r.voidReason), page.font(13, true), kFail);
        y += 34;
    }
    // Keeps room below for twelve label rows and 40 points more, with 320 as the upper bound. On
    // Letter, without the void notice, 734 - 102 - 16 - 216 - 24 leaves 376, so the graph is 320
    // high.
    const double graphHeight = std::min(320.0, page.bottom() - y - 16 - 12 * (kRow + 3) - 24);
    drawGraph(page, page.left(), y, page.textWidth(), graphHeight, r.graph);
    y += graphHeight + 2;
    // The caption may wrap, so its measured height decides where the label table begins.
    y += page.paragraph(page.left(), y, page.textWidth(), q(r.graph.caption), page.font(8, false), kMuted) + 10;
    labelTable(page, y, r.rows, page.textWidth() / 3);
}

}  // namespace

PdfPaper definitePaper(PdfPaper paper)
{
    if (paper != PdfPaper::Locale) return paper;
    // Only the US system of measurement chooses Letter; the British imperial one gets A4 like the
    // metric one.
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? PdfPaper::Letter : PdfPaper::A4;
}

std::string QtPdfRenderer::render(const PdfReport& report)
{
    QByteArray bytes;
    {
        // The inner block ends the painter, the writer and the buffer before bytes is read.
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) return {};
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        writer.setTitle(q(report.title));
        writer.setCreator(q(report.creator));
        writer.setResolution(kResolution);
        const QPageSize size(definitePaper(report.paper) == PdfPaper::Letter ? QPageSize::Letter : QPageSize::A4);
        // Without writer margins the painter's origin is the sheet's corner, which Page relies on
        // when it adds kMargin itself.
        if (!writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)))) return {};
        const QSizeF points = size.size(QPageSize::Point);

        QPainter painter;
        if (!painter.begin(&writer)) return {};
        painter.setRenderHint(QPainter::Antialiasing);
        Page page(painter, points.width(), points.height());
        const CoverPlan plan = planCover(report, page);
        const int count = static_cast<int>(plan.pages.size() + report.pages.size());
        int number = 0;
        for (size_t c = 0; c < plan.pages.size(); ++c) {
            // Beginning the painter has already opened the first page, so a new one is asked for
            // only from the second on.
            if (number > 0) writer.newPage();
            ++number;
            drawFrame(page, report, number, count);
            double top = page.top() + 30;
            if (c == 0) {
                coverSummary(page, report);
                top = plan.firstTableTop;
            } else if (plan.pages[c].second > 0) {
                page.text(page.left(), page.top() + 4, page.textWidth(), 20,
                          QStringLiteral("Readings (continued)"), page.font(11, true), kInk);
            }
            const auto [first, rows] = plan.pages[c];
            // The first page gets the table's head even without readings; a page only for the
            // sign-off gets none.
            if (c == 0 || rows > 0) {
                if (c == 0)
                    page.text(page.left(), top - 20, page.textWidth(), 18, QStringLiteral("Readings"),
                              page.font(11, true), kInk);
                tableHead(page, top);
                for (size_t i = 0; i < rows; ++i)
                    tableRow(page, top + kRow + 2 + static_cast<double>(i) * kRow, static_cast<int>(first + i + 1),
                             report.table[first + i]);
            }
            if (c + 1 == plan.pages.size()) {
                // Must agree with the check in planCover: 24 points below the last row, or at the
                // top of the block's own page.
                const double end = rows > 0 || c == 0 ? top + kRow + 2 + static_cast<double>(rows) * kRow + 24 : top;
                signOff(page, end);
            }
        }
        for (size_t i = 0; i < report.pages.size(); ++i) {
            if (number > 0) writer.newPage();
            ++number;
            drawFrame(page, report, number, count);
            readingPage(page, report, report.pages[i], i);
        }
        // Ending the painter completes the PDF in the buffer, so its result is checked before the
        // bytes are returned.
        if (!painter.end()) return {};
    }
    return bytes.toStdString();
}

}  // namespace kelvaro
