#include "files/qt/qt_pdf_report.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QIODevice>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "files/table_fit.h"
#include "stats/control_chart.h"
#include "stats/stats_output.h"

namespace kelvaro {

namespace {

// Everything is laid out in points (1/72 in) and drawn at the writer's resolution.
constexpr int kResolution = 1200;
constexpr double kMargin = 36.0;                 // half an inch, as the .docx
constexpr double kHeaderHeight = 22.0;           // header line and the rule under it
constexpr double kFooterHeight = 22.0;
constexpr double kRow = 15.0;                    // a table row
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

const QColor kConditional(214, 137, 16);   // amber: the conditional bands, as the verdict box
const QColor kWorst(192, 40, 30);

QColor verdictColour(const std::string& verdict)
{
    if (verdict == "PASS") return kPass;
    if (verdict == "FAIL") return kFail;
    if (verdict == "CONDITIONAL PASS" || verdict == "CONDITIONAL FAIL") return kConditional;
    return kVoid;   // VOID, NO CONTACT, SHORT
}

// Draws in points on a writer page; fonts are given in points too.
class Page {
public:
    // scale: device pixels per point; the PDF writer's by default.
    Page(QPainter& painter, double width, double height, double scale = kResolution / 72.0)
        : p_(painter), width_(width), height_(height), scale_(scale)
    {
    }
    double width() const { return width_; }
    double height() const { return height_; }
    double left() const { return kMargin; }
    double right() const { return width_ - kMargin; }
    double top() const { return kMargin + kHeaderHeight; }
    double bottom() const { return height_ - kMargin - kFooterHeight; }
    double textWidth() const { return right() - left(); }

    QFont font(double points, bool bold = false, bool mono = false) const
    {
        QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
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
        const QString shown = QFontMetricsF(f, p_.device()).elidedText(text, Qt::ElideRight, s(w));
        p_.drawText(r(x, y, w, h), align, shown);
    }
    // Wrapped text; the height it took, in points.
    double paragraph(double x, double y, double w, const QString& text, const QFont& f, const QColor& colour)
    {
        p_.setFont(f);
        p_.setPen(colour);
        const QRectF box = r(x, y, w, height_);
        const QRectF used = p_.boundingRect(box, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
        p_.drawText(box, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
        return used.height() / scale_;
    }
    // Text wrapped at word boundaries within a box.
    void wrapped(double x, double y, double w, double h, const QString& text, const QFont& f, const QColor& colour,
                 int align)
    {
        p_.setFont(f);
        p_.setPen(colour);
        p_.drawText(r(x, y, w, h), align | Qt::TextWordWrap, text);
    }
    void dot(double x, double y, double radius, const QColor& colour)
    {
        p_.setPen(Qt::NoPen);
        p_.setBrush(colour);
        p_.drawEllipse(at(x, y), s(radius), s(radius));
        p_.setBrush(Qt::NoBrush);
    }
    void fill(double x, double y, double w, double h, const QColor& colour) { p_.fillRect(r(x, y, w, h), colour); }
    void line(double x1, double y1, double x2, double y2, const QColor& colour, double width = 0.5,
              Qt::PenStyle style = Qt::SolidLine)
    {
        QPen pen(colour, s(width), style);
        pen.setCapStyle(Qt::FlatCap);
        p_.setPen(pen);
        p_.drawLine(at(x1, y1), at(x2, y2));
    }
    void frame(double x, double y, double w, double h, const QColor& colour, double width = 0.5)
    {
        p_.setPen(QPen(colour, s(width)));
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
    const char* title;
    double share;
    int align;
};
// The verdict's column holds the longest word, "CONDITIONAL FAIL", in its bold face.
constexpr Column kColumns[] = {
    {"#", 0.05, Qt::AlignRight}, {"Coupon / Serial", 0.20, Qt::AlignLeft}, {"Verdict", 0.22, Qt::AlignLeft},
    {"Average", 0.11, Qt::AlignRight}, {"Minimum", 0.11, Qt::AlignRight}, {"Maximum", 0.11, Qt::AlignRight},
    {"Limits (Ohm)", 0.20, Qt::AlignRight},
};

// The lot cover's table of boards.
constexpr Column kBoardColumns[] = {
    {"#", 0.05, Qt::AlignRight},     {"Board", 0.2, Qt::AlignLeft},  {"Readings", 0.12, Qt::AlignRight},
    {"PASS", 0.08, Qt::AlignRight},  {"FAIL", 0.08, Qt::AlignRight}, {"VOID", 0.08, Qt::AlignRight},
    {"Yield", 0.1, Qt::AlignRight},  {"First reading", 0.29, Qt::AlignRight},
};

template <size_t N>
void tableHead(Page& page, double y, const Column (&columns)[N])
{
    page.fill(page.left(), y, page.textWidth(), kRow + 2, QColor(60, 70, 85));
    double x = page.left();
    for (const Column& c : columns) {
        const double w = c.share * page.textWidth();
        page.text(x + 4, y, w - 8, kRow + 2, QString::fromUtf8(c.title), page.font(8.5, true), Qt::white,
                  c.align | Qt::AlignVCenter);
        x += w;
    }
}

void tableRow(Page& page, double y, int number, const PdfCoverRow& row)
{
    if (number % 2 == 0) page.fill(page.left(), y, page.textWidth(), kRow, kShade);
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

void boardRow(Page& page, double y, int number, const PdfBoardRow& row)
{
    if (number % 2 == 0) page.fill(page.left(), y, page.textWidth(), kRow, kShade);
    const QString cells[] = {QString::number(number),      q(row.board),
                             QString::number(row.readings), QString::number(row.passed),
                             QString::number(row.failed),   QString::number(row.voided),
                             q(row.yield),                  q(row.first)};
    const QColor colours[] = {kInk, kInk, kInk, kPass, row.failed > 0 ? kFail : kInk, kInk, kInk, kInk};
    double x = page.left();
    for (size_t i = 0; i < std::size(kBoardColumns); ++i) {
        const double w = kBoardColumns[i].share * page.textWidth();
        page.text(x + 4, y, w - 8, kRow, cells[i], page.font(8.5, i == 1), colours[i],
                  kBoardColumns[i].align | Qt::AlignVCenter);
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
    std::vector<std::pair<size_t, size_t>> pages;   // first reading, count
    double firstTableTop = 0.0;
};

constexpr double kSummaryHeight = 250.0;             // title, session and figures above the table

double coverStatsHeight(const PdfReport& report);
constexpr double kCoverStatsTop = kSummaryHeight - 24;   // under the figures

CoverPlan planCover(const PdfReport& report, const Page& page)
{
    CoverPlan plan;
    plan.firstTableTop = page.top() + kSummaryHeight + coverStatsHeight(report);
    const auto rowsBetween = [&](double top, double bottom) {
        return static_cast<size_t>(std::max(0.0, std::floor((bottom - top - (kRow + 2)) / kRow)));
    };
    size_t next = 0;
    double top = plan.firstTableTop;
    const size_t total = report.boards.empty() ? report.table.size() : report.boardTable.size();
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
        top = page.top() + 30;
    }
    return plan;
}

void coverSummary(Page& page, const PdfReport& report)
{
    double y = page.top() + 6;
    page.text(page.left(), y, page.textWidth(), 26,
              report.heading.empty() ? QStringLiteral("Impedance Test Report") : q(report.heading), page.font(18, true),
              kInk);
    y += 34;
    std::vector<std::pair<std::string, std::string>> rows = report.session;
    rows.push_back({"First reading:", report.firstStamp.empty() ? "-" : report.firstStamp});
    rows.push_back({"Last reading:", report.lastStamp.empty() ? "-" : report.lastStamp});
    const double left = labelTable(page, y, rows, 110);
    (void)left;

    // The figures, as boxes across the page.
    y += static_cast<double>(rows.size()) * (kRow + 3) + 14;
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

// A round step (1, 2 or 5 times a power of ten) that cuts a range into about `parts` parts.
double roundStep(double range, double parts)
{
    const double raw = range / parts;
    const double unit = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / unit;
    return unit * (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10);
}

// The graph of a reading: axes with round ticks, the band between the limits, the limits, the
// nominal impedance, the trace; drawn as vectors.
void drawGraph(Page& page, double x, double y, double w, double h, const PdfGraph& g)
{
    const double axisLeft = 44, axisBottom = 30;
    const double px = x + axisLeft, py = y + 6, pw = w - axisLeft - 8, ph = h - axisBottom - 6;
    page.frame(x, y, w, h, kRule);

    double x0 = 0, x1 = 1;
    if (!g.x.empty()) {
        const auto [mn, mx] = std::minmax_element(g.x.begin(), g.x.end());
        x0 = *mn;
        x1 = *mx > *mn ? *mx : *mn + 1;
    } else if (g.coupon) {
        x0 = g.coupon->start;
        x1 = g.coupon->end;
    }
    const double lo = std::min({g.lower, g.minimum, g.spec}), hi = std::max({g.upper, g.maximum, g.spec});
    const double pad = std::max({(hi - lo) * 0.6, std::abs(g.spec) * 0.1, 1.0});
    const double y0 = lo - pad, y1 = hi + pad;
    const auto sx = [&](double v) { return px + (v - x0) / (x1 - x0) * pw; };
    const auto sy = [&](double v) { return py + ph - (v - y0) / (y1 - y0) * ph; };
    const auto step = [](double range) { return roundStep(range, 6); };

    // Grid and tick labels.
    const double xs = step(x1 - x0), ys = step(y1 - y0);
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
    painter.translate(page.at(x + 8, py + ph / 2));
    painter.rotate(-90);
    painter.setFont(page.font(7.5));
    painter.setPen(kInk);
    painter.drawText(QRectF(page.s(-ph / 2), page.s(-6), page.s(ph), page.s(12)), Qt::AlignCenter,
                     QStringLiteral("Impedance (Ohm)"));
    painter.restore();

    painter.save();
    painter.setClipRect(page.r(px, py, pw, ph));
    // The limits mask the judged stretch, 50 % to 70 % of the coupon, as on screen; without the
    // coupon they run the whole width.
    double mx0 = px, mx1 = px + pw;
    if (g.coupon) {
        const double length = g.coupon->end - g.coupon->start;
        mx0 = sx(g.coupon->start + 0.5 * length);
        mx1 = sx(g.coupon->start + 0.7 * length);
    }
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
    // The worst sample: a ring on the trace and a line down to the axis.
    if (g.worst) {
        const double wx = sx(g.worst->first), wy = sy(g.worst->second);
        page.line(wx, wy, wx, py + ph, kWorst, 0.6, Qt::DotLine);
        QPen pen(kWorst, page.s(1.2));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(page.at(wx, wy), page.s(4), page.s(4));
    }
    painter.restore();
    page.frame(px, py, pw, ph, kMuted, 0.6);

    // The legend, top right inside the plot.
    const double lx = px + pw - 150, ly = py + 6;
    const double lh = 40 + (g.coupon ? 12 : 0) + (g.worst ? 12 : 0);
    page.fill(lx, ly, 144, lh, QColor(255, 255, 255, 230));
    page.frame(lx, ly, 144, lh, kRule, 0.4);
    page.line(lx + 6, ly + 8, lx + 24, ly + 8, kTrace, 1.1);
    page.text(lx + 28, ly + 2, 114, 12, QStringLiteral("Trace"), page.font(7), kInk);
    page.line(lx + 6, ly + 20, lx + 24, ly + 20, kFail, 0.9, Qt::DashLine);
    page.text(lx + 28, ly + 14, 114, 12, QStringLiteral("Lower / upper limit"), page.font(7), kInk);
    page.line(lx + 6, ly + 32, lx + 24, ly + 32, kPass, 0.7, Qt::DotLine);
    page.text(lx + 28, ly + 26, 114, 12, QStringLiteral("Nominal impedance"), page.font(7), kInk);
    double ry = ly + 44;
    if (g.coupon) {
        page.line(lx + 6, ry, lx + 24, ry, kCoupon, 0.9);
        page.text(lx + 28, ry - 6, 114, 12, QStringLiteral("Coupon start / end"), page.font(7), kInk);
        ry += 12;
    }
    if (g.worst) {
        QPainter& legend = page.painter();
        legend.setPen(QPen(kWorst, page.s(1.2)));
        legend.setBrush(Qt::NoBrush);
        legend.drawEllipse(page.at(lx + 15, ry), page.s(3.5), page.s(3.5));
        page.text(lx + 28, ry - 6, 114, 12, QStringLiteral("Worst place"), page.font(7), kInk);
    }
}

// ---- Statistics by coupon class ----

const QColor kCentre(27, 127, 42);
const QColor kLimit(192, 40, 30);
const QColor kHead(60, 70, 85);

const std::string kOhmSign = "\u03a9";

// The columns of a statistics table, as indexes of the figures in statsRow().
// The cover's compact table: Class, N, Mean, SD, % PASS, Cp, Cpk, Rules broken.
constexpr size_t kCoverStats[] = {0, 1, 2, 3, 7, 8, 9, 12};
// The statistics page's table: every figure; the conditional bands and the readings left out
// after them where a class counts one.
constexpr size_t kFullStats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr size_t kBandStats[] = {13, 14, 15};
constexpr size_t kRulesFigure = 12;
constexpr size_t kCoverClasses = 8;            // more are on the statistics pages
constexpr double kStatsHead = 2 * kRow;        // column titles, on two lines where needed
constexpr double kStatsRow = 13.0;
constexpr double kStatsMinPoints = 5.0;
constexpr double kStatsPadding = 7.0;          // 3 points each side, and one to spare
constexpr double kRulesHeight = 66.0;          // "Run rules:" and a line per rule
constexpr double kChartHeight = 250.0;         // a class's title and its two charts

// A statistics table's column widths and letter size, worked out from its titles and the
// figures of the classes it shows, measured in the font the page draws with (the one the
// machine gives for DejaVu Sans, which the PDF embeds): every figure on one line, never cut.
struct StatsLayout {
    std::vector<size_t> figures;
    std::vector<double> widths;   // points
    double points = 0;
};

StatsLayout statsLayout(Page& page, const std::vector<ClassStats>& classes, size_t count,
                        const std::vector<size_t>& columns, double points)
{
    const std::vector<std::string> titles = statsColumns(true);
    TableFitRequest fit;
    fit.rows.emplace_back();
    for (const size_t f : columns) fit.rows.back().push_back(titles[f]);
    for (size_t i = 0; i < count && i < classes.size(); ++i) {
        const std::vector<std::string> row = statsRow(classes[i], kOhmSign, true);
        fit.rows.emplace_back();
        for (const size_t f : columns) fit.rows.back().push_back(row[f]);
    }
    for (const size_t f : columns) fit.boldColumns.push_back(f == 0 || f == kRulesFigure);
    fit.total = page.textWidth();
    fit.padding = kStatsPadding;
    fit.points = points;
    fit.minPoints = kStatsMinPoints;
    const FittedTable table = fitTable(fit, [&page](std::string_view text, double size, bool bold) {
        const QFontMetricsF metrics(page.font(size, bold), page.painter().device());
        return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) /
               page.s(1);
    });
    return {columns, table.widths, table.points};
}

void statsHead(Page& page, double y, const StatsLayout& layout)
{
    const std::vector<std::string> titles = statsColumns(true);
    page.fill(page.left(), y, page.textWidth(), kStatsHead, kHead);
    double x = page.left();
    for (size_t i = 0; i < layout.figures.size(); ++i) {
        const double w = layout.widths[i];
        page.wrapped(x + 3, y, w - 6, kStatsHead, q(titles[layout.figures[i]]), page.font(layout.points, true),
                     Qt::white, (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        x += w;
    }
}

void statsLine(Page& page, double y, size_t index, const ClassStats& c, const StatsLayout& layout)
{
    const std::vector<std::string> row = statsRow(c, kOhmSign, true);
    if (index % 2 == 1) page.fill(page.left(), y, page.textWidth(), kStatsRow, kShade);
    double x = page.left();
    for (size_t i = 0; i < layout.figures.size(); ++i) {
        const double w = layout.widths[i];
        const size_t f = layout.figures[i];
        const bool broken = f == kRulesFigure && c.chart.available && c.chart.broken > 0;
        page.text(x + 3, y, w - 6, kStatsRow, q(row[f]), page.font(layout.points, f == 0 || broken),
                  broken ? kFail : kInk, (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        x += w;
    }
}

// The cover's statistics block: its height, for the layout of the cover.
double coverStatsHeight(const PdfReport& report)
{
    if (report.classes.empty()) return 0.0;
    const size_t rows = std::min(report.classes.size(), kCoverClasses);
    return 20 + kStatsHead + static_cast<double>(rows) * kStatsRow + (report.classes.size() > rows ? 14 : 0) + 12;
}

void coverStats(Page& page, const PdfReport& report, double y)
{
    if (report.classes.empty()) return;
    page.text(page.left(), y, page.textWidth(), 18, QStringLiteral("Statistics by coupon class"), page.font(11, true),
              kInk);
    y += 20;
    const size_t rows = std::min(report.classes.size(), kCoverClasses);
    const StatsLayout layout =
        statsLayout(page, report.classes, rows, std::vector<size_t>(std::begin(kCoverStats), std::end(kCoverStats)), 7.5);
    statsHead(page, y, layout);
    y += kStatsHead;
    for (size_t i = 0; i < rows; ++i) statsLine(page, y + static_cast<double>(i) * kStatsRow, i, report.classes[i], layout);
    y += static_cast<double>(rows) * kStatsRow;
    if (report.classes.size() > rows)
        page.text(page.left(), y, page.textWidth(), 14,
                  QStringLiteral("%1 more classes: see Statistics after the readings.").arg(report.classes.size() - rows),
                  page.font(8), kMuted);
}

// A plot's frame inside a chart: where it is on the page and the values its edges stand for.
struct Plot {
    double x, y, w, h;
    double x0, x1, y0, y1;
    double sx(double v) const { return x + (v - x0) / (x1 - x0) * w; }
    double sy(double v) const { return y + h - (v - y0) / (y1 - y0) * h; }
};

// Axes with round ticks, the grid and the axes' titles of one plot.
void plotAxes(Page& page, const Plot& p, const QString& xTitle, const QString& yTitle, bool xLabels)
{
    const double ys = roundStep(p.y1 - p.y0, 5);
    for (double v = std::ceil(p.y0 / ys) * ys; v <= p.y1 + 1e-9 * ys; v += ys) {
        page.line(p.x, p.sy(v), p.x + p.w, p.sy(v), QColor(225, 225, 225), 0.4);
        page.text(p.x - 44, p.sy(v) - 6, 40, 12, QString::number(v, 'g', 6), page.font(6.5), kMuted,
                  Qt::AlignRight | Qt::AlignVCenter);
    }
    const double xs = std::max(1.0, roundStep(p.x1 - p.x0, 8));
    for (double v = std::ceil(p.x0 / xs) * xs; v <= p.x1 + 1e-9; v += xs) {
        if (v < 1) continue;
        page.line(p.sx(v), p.y + p.h, p.sx(v), p.y + p.h + 3, kMuted, 0.4);
        if (xLabels)
            page.text(p.sx(v) - 20, p.y + p.h + 3, 40, 10, QString::number(v, 'g', 6), page.font(6.5), kMuted,
                      Qt::AlignHCenter | Qt::AlignTop);
    }
    if (!xTitle.isEmpty())
        page.text(p.x, p.y + p.h + 13, p.w, 11, xTitle, page.font(7), kInk, Qt::AlignHCenter | Qt::AlignTop);
    QPainter& painter = page.painter();
    painter.save();
    painter.translate(page.at(p.x - 52, p.y + p.h / 2));
    painter.rotate(-90);
    painter.setFont(page.font(7));
    painter.setPen(kInk);
    painter.drawText(QRectF(page.s(-p.h / 2), page.s(-6), page.s(p.h), page.s(12)), Qt::AlignCenter, yTitle);
    painter.restore();
    page.frame(p.x, p.y, p.w, p.h, kMuted, 0.6);
}

// Horizontal lines across a plot, each with its name and value to the right of it; labels of
// lines close together are moved apart so that each stays readable.
struct Level {
    double value;
    QColor colour;
    Qt::PenStyle style;
    QString name;
};
void plotLevels(Page& page, const Plot& p, std::vector<Level> levels)
{
    std::sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) { return a.value > b.value; });
    double previous = -1e300;
    for (const Level& l : levels) {
        page.line(p.x, p.sy(l.value), p.x + p.w, p.sy(l.value), l.colour, 0.8, l.style);
        const double y = std::max(p.sy(l.value), previous + 8.5);
        page.text(p.x + p.w + 3, y - 5, 68, 10, l.name + QStringLiteral(" ") + QString::number(l.value, 'f', 3),
                  page.font(6.5), l.colour);
        previous = y;
    }
}

// A series as a line through dots; a dot of a value breaking a run rule is red and larger.
void plotSeries(Page& page, const Plot& p, const std::vector<std::pair<double, double>>& points,
                const std::vector<bool>& broken)
{
    if (points.empty()) return;
    QPainterPath path(page.at(p.sx(points[0].first), p.sy(points[0].second)));
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(page.at(p.sx(points[i].first), p.sy(points[i].second)));
    QPainter& painter = page.painter();
    QPen pen(kTrace, page.s(0.7));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    const double radius = points.size() > 150 ? 0.9 : 1.6;
    for (size_t i = 0; i < points.size(); ++i) {
        const bool red = i < broken.size() && broken[i];
        page.dot(p.sx(points[i].first), p.sy(points[i].second), red ? radius + 0.8 : radius, red ? kFail : kTrace);
    }
}

// The value range a plot shows: its values and lines, padded.
std::pair<double, double> plotRange(double lo, double hi)
{
    const double pad = hi > lo ? (hi - lo) * 0.1 : std::max(std::abs(hi) * 0.05, 0.5);
    return {lo - pad, hi + pad};
}

// A class's I-MR chart in a box: its name and figures, a legend, the individuals with their
// centre line and 3-sigma limits, and the moving ranges with MR-bar and their upper limit; a
// value that breaks a run rule is red. Drawn as vectors.
void drawImrChart(Page& page, double x, double y, double w, double h, const ClassStats& c)
{
    const ImrChart& chart = c.chart;
    page.text(x, y, w, 14, q(className(c.coupon, kOhmSign) + ": I-MR chart"), page.font(10, true), kInk);
    const std::vector<std::string> row = statsRow(c, kOhmSign);
    page.text(x, y + 14, w, 12,
              q("N " + row[1] + ", mean " + row[2] + " " + kOhmSign + ", sigma " + figureText(chart.sigma, 3) + " " +
                kOhmSign + ", Cp " + row[8] + ", Cpk " + row[9] + ", rules broken " + row[12]),
              page.font(7.5), kMuted);
    // The legend, one row.
    const double ly = y + 30;
    double lx = x + 56;
    const auto legendLine = [&](const QColor& colour, Qt::PenStyle style, const QString& text) {
        page.line(lx, ly + 5, lx + 16, ly + 5, colour, 0.9, style);
        page.text(lx + 19, ly, 110, 10, text, page.font(6.5), kInk);
        lx += 19 + QFontMetricsF(page.font(6.5), page.painter().device()).horizontalAdvance(text) / page.s(1) + 12;
    };
    const auto legendDot = [&](const QColor& colour, const QString& text) {
        page.dot(lx + 4, ly + 5, 2.0, colour);
        page.text(lx + 9, ly, 110, 10, text, page.font(6.5), kInk);
        lx += 9 + QFontMetricsF(page.font(6.5), page.painter().device()).horizontalAdvance(text) / page.s(1) + 12;
    };
    legendDot(kTrace, QStringLiteral("Reading"));
    legendDot(kFail, QStringLiteral("Rule broken"));
    legendLine(kCentre, Qt::SolidLine, QStringLiteral("Centre line"));
    legendLine(kLimit, Qt::DashLine, QStringLiteral("Control limits (3 sigma)"));

    const double left = x + 56, right = x + w - 72;
    const double top = ly + 16, bottom = y + h - 24;
    const double gap = 14;
    const double ih = (bottom - top - gap) * 0.6, mh = bottom - top - gap - ih;
    const double n = static_cast<double>(chart.values.size());

    const auto [vmin, vmax] = std::minmax_element(chart.values.begin(), chart.values.end());
    const auto [i0, i1] = plotRange(std::min(*vmin, chart.lower), std::max(*vmax, chart.upper));
    const Plot ind{left, top, right - left, ih, 0.5, n + 0.5, i0, i1};
    plotAxes(page, ind, QString(), q("Individual (" + kOhmSign + ")"), false);
    plotLevels(page, ind,
               {{chart.upper, kLimit, Qt::DashLine, QStringLiteral("UCL")},
                {chart.centre, kCentre, Qt::SolidLine, QStringLiteral("X-bar")},
                {chart.lower, kLimit, Qt::DashLine, QStringLiteral("LCL")}});
    std::vector<std::pair<double, double>> points;
    std::vector<bool> broken;
    for (size_t i = 0; i < chart.values.size(); ++i) {
        points.push_back({static_cast<double>(i + 1), chart.values[i]});
        broken.push_back(i < chart.rules.size() && chart.rules[i] != 0);
    }
    page.painter().save();
    page.painter().setClipRect(page.r(ind.x, ind.y, ind.w, ind.h));
    plotSeries(page, ind, points, broken);
    page.painter().restore();

    double mrMax = chart.mrUpper;
    points.clear();
    broken.clear();
    for (size_t i = 0; i < chart.movingRanges.size(); ++i) {
        if (!chart.movingRanges[i]) continue;
        points.push_back({static_cast<double>(i + 1), *chart.movingRanges[i]});
        broken.push_back(*chart.movingRanges[i] > chart.mrUpper);
        mrMax = std::max(mrMax, *chart.movingRanges[i]);
    }
    const Plot mr{left, top + ih + gap, right - left, mh, 0.5, n + 0.5, 0.0, plotRange(0.0, mrMax).second};
    plotAxes(page, mr, QStringLiteral("Reading, in log order"), q("Moving range (" + kOhmSign + ")"), true);
    plotLevels(page, mr,
               {{chart.mrUpper, kLimit, Qt::DashLine, QStringLiteral("UCL")},
                {chart.mrCentre, kCentre, Qt::SolidLine, QStringLiteral("MR-bar")}});
    page.painter().save();
    page.painter().setClipRect(page.r(mr.x, mr.y, mr.w, mr.h));
    plotSeries(page, mr, points, broken);
    page.painter().restore();
}

// Where the statistics pages' parts go: the table's rows on each page, the run rules' legend
// and the charts with their tops. Planned before drawing, so that "Page n of m" is right.
struct StatsPage {
    size_t firstRow = 0, rows = 0;
    bool head = false;
    double tableTop = 0.0;
    std::optional<double> rulesTop;
    std::vector<std::pair<size_t, double>> charts;   // class, top
};

std::vector<StatsPage> planStats(const PdfReport& report, const Page& page)
{
    std::vector<StatsPage> plan(1);
    double y = page.top() + 30;
    const size_t total = report.classes.size();
    size_t next = 0;
    for (;;) {
        StatsPage& p = plan.back();
        p.firstRow = next;
        p.tableTop = y;
        p.head = true;
        const size_t fit = static_cast<size_t>(std::max(0.0, std::floor((page.bottom() - y - kStatsHead) / kStatsRow)));
        p.rows = std::min(fit, total - next);
        next += p.rows;
        y += kStatsHead + static_cast<double>(p.rows) * kStatsRow + 14;
        if (next == total) break;
        plan.emplace_back();
        y = page.top() + 30;
    }
    if (total == 0) y += 16;   // "No readings to summarize."
    if (y + kRulesHeight > page.bottom()) {
        plan.emplace_back();
        y = page.top() + 30;
    }
    plan.back().rulesTop = y;
    y += kRulesHeight;
    for (size_t i = 0; i < total; ++i) {
        if (!report.classes[i].chart.available) continue;
        if (y + kChartHeight > page.bottom()) {
            plan.emplace_back();
            y = page.top() + 30;
        }
        plan.back().charts.push_back({i, y});
        y += kChartHeight + 8;
    }
    return plan;
}

void statsPage(Page& page, const PdfReport& report, const StatsPage& plan, bool first)
{
    page.text(page.left(), page.top() + 4, page.textWidth(), 22,
              first ? QStringLiteral("Statistics") : QStringLiteral("Statistics (continued)"), page.font(first ? 15 : 11, true),
              kInk);
    if (plan.head && (plan.rows > 0 || first)) {
        // One layout for every page of the table: its columns line up from page to page.
        std::vector<size_t> columns(std::begin(kFullStats), std::end(kFullStats));
        if (statsShowBands(report.classes)) columns.insert(columns.end(), std::begin(kBandStats), std::end(kBandStats));
        const StatsLayout layout = statsLayout(page, report.classes, report.classes.size(), columns, 6.5);
        statsHead(page, plan.tableTop, layout);
        for (size_t i = 0; i < plan.rows; ++i)
            statsLine(page, plan.tableTop + kStatsHead + static_cast<double>(i) * kStatsRow, plan.firstRow + i,
                      report.classes[plan.firstRow + i], layout);
        if (report.classes.empty())
            page.text(page.left(), plan.tableTop + kStatsHead + 2, page.textWidth(), 14,
                      QStringLiteral("No readings to summarize."), page.font(9), kMuted);
    }
    if (plan.rulesTop) {
        double y = *plan.rulesTop;
        page.text(page.left(), y, page.textWidth(), 12,
                  QStringLiteral("By coupon class, voided readings left out. Sigma is MR-bar / 1.128; "
                                 "LCL and UCL are the centre line -/+ 3 sigma. Run rules:"),
                  page.font(7.5), kInk);
        for (unsigned r = 0; r < kRuleCount; ++r) {
            y += 12;
            page.text(page.left() + 10, y, page.textWidth() - 10, 12, q(runRuleText(static_cast<RunRule>(1u << r))),
                      page.font(7.5), kMuted);
        }
    }
    for (const auto& [index, top] : plan.charts)
        drawImrChart(page, page.left(), top, page.textWidth(), kChartHeight, report.classes[index]);
}

void readingPage(Page& page, const PdfReport& report, const PdfReadingPage& r, size_t index)
{
    double y = page.top() + 4;
    const QString count = QStringLiteral("Reading %1 of %2").arg(index + 1).arg(report.pageCount);
    if (!r.readable) {
        page.text(page.left(), y, page.textWidth(), 22, count, page.font(9), kMuted);
        y += 22;
        y += page.paragraph(page.left(), y, page.textWidth(), q(r.title), page.font(12, true), kFail) + 8;
        page.paragraph(page.left(), y, page.textWidth(), q(r.line), page.font(9, false, true), kInk);
        return;
    }
    page.text(page.left(), y, page.textWidth() - 90, 22, q(r.title), page.font(15, true), kInk);
    page.text(page.left(), y + 20, page.textWidth() - 90, 14, count, page.font(8.5), kMuted);
    const QString verdict = r.voided ? QStringLiteral("VOID") : q(r.verdict);
    const QColor colour = r.voided ? kVoid : verdictColour(r.verdict);
    // The words of two (CONDITIONAL PASS, NO CONTACT) in a wider box, a smaller face.
    const bool wide = verdict.size() > 5;
    const double badge = wide ? 150 : 80;
    page.fill(page.right() - badge, y, badge, 30, colour);
    page.text(page.right() - badge, y, badge, 30, verdict, page.font(wide ? 11 : 14, true), Qt::white, Qt::AlignCenter);
    y += 40;
    if (r.voided) {
        page.frame(page.left(), y, page.textWidth(), 26, kFail, 1.2);
        page.text(page.left() + 8, y, page.textWidth() - 16, 26, q("VOID: " + r.voidReason), page.font(13, true), kFail);
        y += 34;
    }
    // Room for the table (12 rows as it always had, more with the findings) and for the notes
    // under it, three lines each at most.
    const double rows = static_cast<double>(std::max<size_t>(12, r.rows.size()));
    const double notes = static_cast<double>(r.notes.size()) * 3 * 10;
    const double graphHeight = std::min(320.0, page.bottom() - y - 16 - rows * (kRow + 3) - notes - 24);
    drawGraph(page, page.left(), y, page.textWidth(), graphHeight, r.graph);
    y += graphHeight + 2;
    y += page.paragraph(page.left(), y, page.textWidth(), q(r.graph.caption), page.font(8, false), kMuted) + 10;
    y += labelTable(page, y, r.rows, page.textWidth() / 3) + 6;
    for (const std::string& note : r.notes) {
        page.wrapped(page.left(), y, page.textWidth(), 30, q(note), page.font(8.5), kInk, Qt::AlignLeft | Qt::AlignTop);
        y += 30;
    }
}

// The PDF writer's output device: its bytes go to the sink as they come. Once the sink refuses,
// every later write fails too, and the drawing stops.
class SinkDevice final : public QIODevice {
public:
    explicit SinkDevice(const PdfSink& sink) : sink_(sink) {}
    bool isSequential() const override { return true; }
    bool refused() const { return refused_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        refused_ = refused_ || !sink_(std::string_view(data, static_cast<size_t>(length)));
        return refused_ ? -1 : length;
    }

private:
    const PdfSink& sink_;
    bool refused_ = false;
};

// A report's cover pages: the summary, the statistics by class, the table of readings (a
// lot's: of boards) and the sign-off block.
void drawCover(QPdfWriter& writer, Page& page, const PdfReport& report, int* number, int count)
{
    const bool lot = !report.boards.empty();
    const CoverPlan plan = planCover(report, page);
    for (size_t c = 0; c < plan.pages.size(); ++c) {
        if (*number > 0) writer.newPage();
        ++*number;
        drawFrame(page, report, *number, count);
        double top = page.top() + 30;
        if (c == 0) {
            coverSummary(page, report);
            coverStats(page, report, page.top() + kCoverStatsTop);
            top = plan.firstTableTop;
        } else if (plan.pages[c].second > 0) {
            page.text(page.left(), page.top() + 4, page.textWidth(), 20,
                      lot ? QStringLiteral("Boards (continued)") : QStringLiteral("Readings (continued)"),
                      page.font(11, true), kInk);
        }
        const auto [first, rows] = plan.pages[c];
        if (c == 0 || rows > 0) {
            if (c == 0)
                page.text(page.left(), top - 20, page.textWidth(), 18,
                          lot ? QStringLiteral("Boards") : QStringLiteral("Readings"), page.font(11, true), kInk);
            if (lot) tableHead(page, top, kBoardColumns);
            else tableHead(page, top, kColumns);
            for (size_t i = 0; i < rows; ++i) {
                const double y = top + kRow + 2 + static_cast<double>(i) * kRow;
                if (lot) boardRow(page, y, static_cast<int>(first + i + 1), report.boardTable[first + i]);
                else tableRow(page, y, static_cast<int>(first + i + 1), report.table[first + i]);
            }
        }
        if (c + 1 == plan.pages.size()) {
            const double end = rows > 0 || c == 0 ? top + kRow + 2 + static_cast<double>(rows) * kRow + 24 : top;
            signOff(page, end);
        }
    }
}

// A report's readings' pages, one at a time: the writer puts each page out when the next
// begins, and the page's description goes with it. False when a page was missing.
bool drawReadings(QPdfWriter& writer, Page& page, const PdfReport& report, PdfPages& pages, int* number, int count,
                  const SinkDevice& device)
{
    const size_t readingPages = static_cast<size_t>(std::max(report.pageCount, 0));
    for (size_t i = 0; i < readingPages && !device.refused(); ++i) {
        PdfReadingPage reading;
        if (!pages.next(&reading)) return false;
        if (*number > 0) writer.newPage();
        ++*number;
        drawFrame(page, report, *number, count);
        readingPage(page, report, reading, i);
    }
    return true;
}

}  // namespace

PdfPaper definitePaper(PdfPaper paper)
{
    if (paper != PdfPaper::Locale) return paper;
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? PdfPaper::Letter : PdfPaper::A4;
}

bool QtPdfRenderer::render(const PdfReport& report, PdfPages& pages, const PdfSink& out)
{
    SinkDevice device(out);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    QPdfWriter writer(&device);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setTitle(q(report.title));
    writer.setCreator(q(report.creator));
    writer.setResolution(kResolution);
    const QPageSize size(definitePaper(report.paper) == PdfPaper::Letter ? QPageSize::Letter : QPageSize::A4);
    if (!writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)))) return false;
    const QSizeF points = size.size(QPageSize::Point);

    QPainter painter;
    if (!painter.begin(&writer)) return false;
    painter.setRenderHint(QPainter::Antialiasing);
    Page page(painter, points.width(), points.height());
    const std::vector<StatsPage> stats = planStats(report, page);
    // A lot: its cover, then each board's cover and readings; a board's report: the board's.
    std::vector<const PdfReport*> parts{&report};
    for (const PdfReport& board : report.boards) parts.push_back(&board);
    int count = static_cast<int>(stats.size());
    for (const PdfReport* part : parts) {
        count += static_cast<int>(planCover(*part, page).pages.size());
        if (part != &report || report.boards.empty()) count += std::max(part->pageCount, 0);
    }
    int number = 0;
    bool complete = true;
    for (const PdfReport* part : parts) {
        if (!complete || device.refused()) break;
        drawCover(writer, page, *part, &number, count);
        // A lot's own cover has no readings of its own: they are the boards'.
        if (part == &report && !report.boards.empty()) continue;
        complete = drawReadings(writer, page, *part, pages, &number, count, device);
    }
    for (size_t i = 0; i < stats.size() && complete; ++i) {
        writer.newPage();
        ++number;
        drawFrame(page, report, number, count);
        statsPage(page, report, stats[i], i == 0);
    }
    return painter.end() && complete && !device.refused();
}

}  // namespace kelvaro

namespace kelvaro {

std::string QtStatsChartPainter::png(const ClassStats& stats, int widthPx, int heightPx)
{
    if (!stats.chart.available || widthPx < 100 || heightPx < 60) return {};
    // Laid out as on a page 7.5 in wide, at the pixels that width is given.
    constexpr double kWidthPoints = 540.0;
    const double scale = widthPx / kWidthPoints;
    QImage image(widthPx, heightPx, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMeter = static_cast<int>(std::lround(72.0 * scale / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    {
        QPainter painter;
        if (!painter.begin(&image)) return {};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double heightPoints = heightPx / scale;
        Page page(painter, kWidthPoints, heightPoints, scale);
        drawImrChart(page, 6, 6, kWidthPoints - 12, heightPoints - 12, stats);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return bytes.toStdString();
}

}  // namespace kelvaro
