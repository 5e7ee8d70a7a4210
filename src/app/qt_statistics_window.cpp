/*
 * Shows the statistics of stored readings: a table with a row per coupon class and, for the chosen
 * row, an individuals and moving-range chart with the run rules broken. refresh() turns the scope
 * into a filter, queries the store and ends in showMessage() or in showClasses(), which leads
 * through chooseRow() to drawChart(). These share classes_, the figures on show, which the CSV and
 * PNG exports write without querying again. The lot report goes by shownLot_, which each refresh
 * sets anew. New readings are announced through readingsChanged(), which posts a refresh to the
 * event loop.
 */
#include "app/qt_statistics_window.h"

#include "base/time_text.h"
#include <QCheckBox>
#include <QBuffer>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "files/safe_file.h"
#include "files/work_dir.h"
#include "program/exports.h"
#include "program/program.h"
#include "program/report.h"
#include "program/statistics.h"
#include "stats/stats_output.h"
#include "store/results_store.h"
#include "ui/qt/qt_graph_view.h"
#include "ui/qt/qt_look.h"

namespace kelvaro {

namespace {

const QString kOhm = QStringLiteral("\u03A9");
constexpr int kMaxListed = 12;   // readings named per broken rule before "and N more"

const QColor kReadingColour(20, 90, 170);
const QColor kBrokenColour(215, 30, 30);
const QColor kCentreColour(0, 135, 60);
const QColor kLimitColour(200, 40, 40);
const QColor kTwoSigmaColour(225, 140, 0);
const QColor kSpecColour(120, 40, 160);

// The window beside the main one is at least this wide; with no such room on the screen, it
// takes the screen's left part (the main window's verdict stands in its right column).
constexpr int kMinBesideWidth = 560;
// The width at first, and the least that placeBeside() starts from; a narrow screen or the
// verdict's column can still bring it lower.
constexpr int kMinWidth = 720;
constexpr int kMinClearWidth = 480;    // narrower than this, it goes over the verdict after all
constexpr int kChartMinHeight = 320;   // the two plots and the legend: each plot readable

// The values are the indexes of the scope box's entries, so their order must stay that of the
// addItems() call in the constructor.
enum Scope { kLot, kBoard, kRange };

// A local date and time as ISO 8601 with its UTC offset, as the store compares them.
std::string isoOf(const QDateTime& t)
{
    // The offset is the one in force at that date, not today's, so a range across a clock change
    // gets the right offset at each end. Qt gives it in seconds and isoTime() takes minutes: 7200
    // becomes 120.
    const QDate d = t.date();
    const QTime h = t.time();
    return isoTime(d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), t.offsetFromUtc() / 60);
}

// The class's name as the heading shows it. It is also the key by which showClasses() finds the
// chosen class again, so both uses must go through this function.
QString classText(const ClassStats& s)
{
    return QString::fromStdString(className(s.coupon, kOhm.toStdString()));
}

// A horizontal line across the chart's readings, as a graph of two points.
void flatLine(QCPGraph* g, double value, int n)
{
    // The line runs half a reading past the first and the last, which is exactly the bottom axis's
    // range in drawChart(): with 10 readings from 0.5 to 10.5. The final true tells the plot that
    // the x values are already sorted.
    g->setData(QVector<double>{0.5, n + 0.5}, QVector<double>{value, value}, true);
}

void styleAxes(QCPAxisRect* rect)
{
    for (QCPAxis* axis : rect->axes()) {
        styleGraphAxis(axis);
        axis->grid()->setPen(QPen(QColor(215, 215, 215), 1, Qt::DotLine));
    }
    // A closed box: the top and right axes frame the plot area without ticks.
    for (QCPAxis* axis : {rect->axis(QCPAxis::atTop), rect->axis(QCPAxis::atRight)}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
}

// Adds a graph to the given axis rectangle; the plot owns it and the returned pointer is for later
// setData() calls. Graphs are painted in the order they are added, so a later one covers an
// earlier one. A limit drawn as a pair of lines puts one of the two in the legend, under a name
// that stands for both.
QCPGraph* addGraph(QCustomPlot* plot, QCPAxisRect* rect, const QString& name, const QPen& pen,
                   QCPScatterStyle scatter = QCPScatterStyle(), bool inLegend = true)
{
    QCPGraph* g = plot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    g->setName(name);
    g->setPen(pen);
    g->setScatterStyle(scatter);
    g->setSelectable(QCP::stNone);
    if (!inLegend) g->removeFromLegend();
    return g;
}

}  // namespace

// Builds every widget once; later calls only fill, show or hide them. The signals of the scope,
// dates and limits box are connected after their first values are set, so building the window
// triggers no query.
QtStatisticsWindow::QtStatisticsWindow(Program& p, ReadingSource& readings) : p_(p), readings_(readings)
{
    setWindowTitle(QStringLiteral("Statistics"));
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(kMinWidth, 640);

    // The scope: the lot of the running (or last) session, its board alone, or a time range (of
    // one lot and board when given).
    scope_ = new QComboBox(this);
    scope_->setObjectName(QStringLiteral("scope"));
    scope_->addItems({QStringLiteral("Lot (every board)"), QStringLiteral("Board"), QStringLiteral("Time range")});
    range_ = new QWidget(this);
    range_->setObjectName(QStringLiteral("range"));
    // Today comes from the program's own clock, as its readings' times would be expected to line
    // up with it, and not from Qt's current date. The range starts out as the whole of that day,
    // midnight to midnight.
    const LocalDateTime today = p.clock.localDateTime();
    const QDateTime midnight(QDate(today.year, today.month, today.day), QTime(0, 0));
    from_ = new QDateTimeEdit(midnight, range_);
    from_->setObjectName(QStringLiteral("from"));
    to_ = new QDateTimeEdit(midnight.addDays(1), range_);
    to_->setObjectName(QStringLiteral("to"));
    for (QDateTimeEdit* edit : {from_, to_}) {
        edit->setDisplayFormat(QString::fromLatin1(kMinuteStampPicker));
        edit->setCalendarPopup(true);
    }
    lot_ = new QLineEdit(range_);
    lot_->setObjectName(QStringLiteral("sessionId"));
    lot_->setPlaceholderText(QStringLiteral("any"));
    board_ = new QLineEdit(range_);
    board_->setObjectName(QStringLiteral("board"));
    board_->setPlaceholderText(QStringLiteral("any"));
    auto* rangeRow = new QHBoxLayout(range_);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    rangeRow->addWidget(new QLabel(QStringLiteral("From"), range_));
    rangeRow->addWidget(from_);
    rangeRow->addWidget(new QLabel(QStringLiteral("To"), range_));
    rangeRow->addWidget(to_);
    rangeRow->addWidget(new QLabel(QStringLiteral("Session ID"), range_));
    rangeRow->addWidget(lot_, 1);
    rangeRow->addWidget(new QLabel(QStringLiteral("Board"), range_));
    rangeRow->addWidget(board_, 1);
    // The box starts at its first entry, the lot, so the range fields stay hidden until
    // scopeChanged() shows them.
    range_->hide();
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(new QLabel(QStringLiteral("Readings of"), this));
    scopeRow->addWidget(scope_);
    scopeRow->addWidget(range_, 1);
    scopeRow->addStretch(0);

    // What the scope takes, and what can be done with it.
    scopeText_ = new QLabel(this);
    scopeText_->setObjectName(QStringLiteral("scopeText"));
    scopeText_->setFont(panelFont(9.5, true));
    // A long lot name is cut rather than widening the window.
    scopeText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    csvButton_ = new QPushButton(QStringLiteral("Export CSV..."), this);
    csvButton_->setObjectName(QStringLiteral("exportCsv"));
    pngButton_ = new QPushButton(QStringLiteral("Export PNG..."), this);
    pngButton_->setObjectName(QStringLiteral("exportPng"));
    lotButton_ = new QPushButton(QStringLiteral("Lot report (PDF)"), this);
    lotButton_->setObjectName(QStringLiteral("lotReport"));
    connect(csvButton_, &QPushButton::clicked, this, [this] { askExportCsv(); });
    connect(pngButton_, &QPushButton::clicked, this, [this] { askExportPng(); });
    connect(lotButton_, &QPushButton::clicked, this, [this] { writeLotReport(); });
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(scopeText_, 1);
    actionRow->addWidget(csvButton_);
    actionRow->addWidget(pngButton_);
    actionRow->addWidget(lotButton_);
    // Tells how the last export or report went. The label opens links itself, so the lot report's
    // path can be clicked.
    said_ = new QLabel(this);
    said_->setObjectName(QStringLiteral("said"));
    said_->setWordWrap(true);
    said_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    said_->setOpenExternalLinks(true);
    said_->hide();

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);

    // The classes, one a row, and the chart of the one chosen.
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("classes"));
    QStringList headers;
    // The columns without the bands; showClasses() sets them again for the classes it gets.
    for (const std::string& c : statsColumns()) headers << QString::fromStdString(c);
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        // Filling the table can change the selection. Without this guard chooseRow() would
        // overwrite chosen_ while showClasses() is still comparing the rows against it.
        if (filling_) return;
        const QList<QTableWidgetItem*> picked = table_->selectedItems();
        // Whole rows are selected, one at a time, so the first picked cell tells the row.
        if (!picked.isEmpty()) chooseRow(picked.front()->row());
    });

    auto* chartPanel = new QWidget(this);
    heading_ = new QLabel(chartPanel);
    heading_->setObjectName(QStringLiteral("chartHeading"));
    heading_->setFont(panelFont(9.5, true));
    heading_->setWordWrap(true);
    chartMessage_ = new QLabel(chartPanel);
    chartMessage_->setObjectName(QStringLiteral("chartMessage"));
    chartMessage_->setAlignment(Qt::AlignCenter);
    rules_ = new QLabel(chartPanel);
    rules_->setObjectName(QStringLiteral("rules"));
    rules_->setWordWrap(true);
    rules_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    chart_ = new QCustomPlot(chartPanel);
    chart_->setObjectName(QStringLiteral("chart"));
    // No dragging, zooming or selecting: the axis ranges are those drawChart() works out and
    // nothing else.
    chart_->setInteractions(QCP::Interactions());
    chart_->setAntialiasedElements(QCP::aePlottables);
    chart_->setNotAntialiasedElements(QCP::aeGrid | QCP::aeAxes);
    chart_->setPlottingHint(QCP::phCacheLabels, true);
    chart_->setPlottingHint(QCP::phFastPolylines, true);
    // Its own minimum, not the legend's one-row width: the window fits beside the main one.
    chart_->setMinimumSize(400, kChartMinHeight);
    // The individuals above, their moving ranges below, the legend under both; the two plot
    // areas keep the same left and right edges so the readings line up.
    QCPAxisRect* top = chart_->axisRect();
    mrRect_ = new QCPAxisRect(chart_);
    chart_->plotLayout()->addElement(1, 0, mrRect_);
    auto* edges = new QCPMarginGroup(chart_);
    top->setMarginGroup(QCP::msLeft | QCP::msRight, edges);
    mrRect_->setMarginGroup(QCP::msLeft | QCP::msRight, edges);
    // The legend starts out inside the upper plot, where it would cover readings; here it moves to
    // a row of its own in the layout.
    top->insetLayout()->take(chart_->legend);
    chart_->plotLayout()->addElement(2, 0, chart_->legend);
    // The individuals get three parts of the height and the moving ranges two. The legend's tiny
    // factor keeps it at about the height its entries need.
    chart_->plotLayout()->setRowStretchFactor(0, 3);
    chart_->plotLayout()->setRowStretchFactor(1, 2);
    chart_->plotLayout()->setRowStretchFactor(2, 0.001);
    chart_->legend->setVisible(true);
    // Columns fill first and wrap after four, so the nine named graphs take three rows.
    chart_->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    chart_->legend->setWrap(4);
    chart_->legend->setBorderPen(Qt::NoPen);
    chart_->legend->setFont(panelFont(8.0));
    chart_->legend->setMargins(QMargins(4, 0, 4, 2));
    for (QCPAxisRect* rect : {top, mrRect_}) styleAxes(rect);
    top->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Impedance (%1)").arg(kOhm));
    mrRect_->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Moving range (%1)").arg(kOhm));
    mrRect_->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Reading"));
    // Readings are counted: ticks at whole numbers only (1, 2, 5, 10, ... apart).
    for (QCPAxisRect* rect : {top, mrRect_}) {
        // Each bottom axis gets a ticker of its own; the shared pointer handed to the axis keeps
        // it alive.
        QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
        ticker->setTickStep(1.0);
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
        rect->axis(QCPAxis::atBottom)->setTicker(ticker);
    }

    const QCPScatterStyle point(QCPScatterStyle::ssDisc, kReadingColour, 4);
    values_ = addGraph(chart_, top, QStringLiteral("Reading"), QPen(kReadingColour, 1.2), point);
    centre_ = addGraph(chart_, top, QStringLiteral("Mean"), QPen(kCentreColour, 1.5));
    upper_ = addGraph(chart_, top, QStringLiteral("UCL / LCL (\u00B13\u03C3)"), QPen(kLimitColour, 1.5, Qt::DashLine));
    // Unnamed and out of the legend: the entry of upper_ speaks for both control limits. The lower
    // two-sigma and upper specification lines below are done the same way.
    lower_ = addGraph(chart_, top, QString(), QPen(kLimitColour, 1.5, Qt::DashLine), {}, false);
    upper2_ = addGraph(chart_, top, QStringLiteral("\u00B12\u03C3"), QPen(kTwoSigmaColour, 1.0, Qt::DotLine));
    lower2_ = addGraph(chart_, top, QString(), QPen(kTwoSigmaColour, 1.0, Qt::DotLine), {}, false);
    specLower_ = addGraph(chart_, top, QStringLiteral("LSL / USL"), QPen(kSpecColour, 1.8));
    specUpper_ = addGraph(chart_, top, QString(), QPen(kSpecColour, 1.8), {}, false);
    // Added after the readings and the limit lines and with a larger disc, 9 against 4, so that a
    // red point hides the blue one beneath it.
    broken_ = addGraph(chart_, top, QStringLiteral("Breaks a run rule"), Qt::NoPen,
                       QCPScatterStyle(QCPScatterStyle::ssDisc, kBrokenColour, 9));
    // The broken readings need not be neighbours; a line joining them would suggest a trend that
    // is not there.
    broken_->setLineStyle(QCPGraph::lsNone);
    ranges_ = addGraph(chart_, mrRect_, QStringLiteral("Moving range"), QPen(kReadingColour, 1.2), point);
    mrCentre_ = addGraph(chart_, mrRect_, QStringLiteral("MR-bar"), QPen(kCentreColour, 1.5, Qt::DashDotLine));
    mrUpper_ = addGraph(chart_, mrRect_, QStringLiteral("MR UCL"), QPen(kLimitColour, 1.5, Qt::DashDotLine));

    showLimits_ = new QCheckBox(QStringLiteral("LSL / USL in view"), chartPanel);
    showLimits_->setObjectName(QStringLiteral("showLimits"));
    showLimits_->setToolTip(QStringLiteral("Off: the impedance axis fits the readings and control limits alone"));
    showLimits_->setChecked(true);
    // Drawing the current row again is enough: the limits' visibility changes the axis range but
    // not the figures, so the store is not queried.
    connect(showLimits_, &QCheckBox::toggled, this, [this] {
        const int row = table_->currentRow();
        if (row >= 0) chooseRow(row);
    });
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(heading_, 1);
    headingRow->addWidget(showLimits_);
    auto* chartColumn = new QVBoxLayout(chartPanel);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->addLayout(headingRow);
    chartColumn->addWidget(chartMessage_);
    chartColumn->addWidget(chart_, 1);
    chartColumn->addWidget(rules_);

    body_ = new QSplitter(Qt::Vertical, this);
    body_->setChildrenCollapsible(false);
    body_->addWidget(table_);
    body_->addWidget(chartPanel);
    body_->setStretchFactor(0, 1);
    body_->setStretchFactor(1, 4);
    // Together with the splitter's ban on collapsing children, this keeps some rows of the table
    // in reach however far the handle is dragged.
    table_->setMinimumHeight(80);

    auto* column = new QVBoxLayout(this);
    column->addLayout(scopeRow);
    column->addLayout(actionRow);
    column->addWidget(said_);
    column->addWidget(message_);
    column->addWidget(body_, 1);

    connect(scope_, &QComboBox::currentIndexChanged, this, [this] { scopeChanged(); });
    for (QDateTimeEdit* edit : {from_, to_})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
            // A hidden window does no queries; open() refreshes before showing, so changes made
            // meanwhile are not lost.
            if (isVisible()) refresh();
        });
    for (QLineEdit* edit : {lot_, board_})
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            // editingFinished comes on Enter or when the field loses focus, so the store is not
            // queried at each key typed.
            if (isVisible()) refresh();
        });
    // Starts with the body hidden and the CSV and PNG exports disabled, as no figures have been
    // read yet.
    showMessage({});
}

QtStatisticsWindow::~QtStatisticsWindow()
{
    // main() clears it after the timer stopped; this covers a window that goes first otherwise.
    if (p_.statisticsView == this) p_.statisticsView = nullptr;
}

// Refreshes first, while the window may still be hidden, so it appears with current figures. It is
// placed only when it was hidden: a window already on screen stays where the operator moved it and
// just comes to the front.
void QtStatisticsWindow::open()
{
    refresh();
    if (!isVisible()) placeBeside();
    show();
    raise();
    activateWindow();
}

// Asks for a refresh without doing it in the caller. The exchange sets the flag and tells its old
// value in one step, so of several calls close together just one posts. A burst of 50 readings
// that arrives before the event loop gets to run costs one query, not 50.
void QtStatisticsWindow::readingsChanged()
{
    // The first call since the last refresh posts it; the others ride along.
    if (posted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, not after: a reading that comes while the store is being
            // queried then posts another refresh instead of being missed.
            posted_ = false;
            if (isVisible()) refresh();
        },
        Qt::QueuedConnection);
}

void QtStatisticsWindow::scopeChanged()
{
    range_->setVisible(scope_->currentIndex() == kRange);
    if (isVisible()) refresh();
}

// Reads the figures anew for the chosen scope. Each way out but the last goes through
// showMessage(), which empties classes_, so figures of an earlier scope can neither stay on show
// nor be exported under the new one.
void QtStatisticsWindow::refresh()
{
    // Counted at the start, so refreshes that end in a message count as well.
    ++refreshes_;
    const bool range = scope_->currentIndex() == kRange;
    const std::string lot = lotName(p_.results, p_.state.session.logPath);
    // Stays empty for the board scope and for a range with no session ID: neither names a lot
    // whose report could be made.
    shownLot_.clear();
    std::optional<ReadingFilter> filter;
    if (scope_->currentIndex() == kLot) {
        // The filter may come back empty, as may the board's below; that case ends in the message
        // that there are no readings yet. The range scope makes its filter itself and always has
        // one.
        filter = lotFilter(p_.results);
        shownLot_ = lot;
        scopeText_->setText(lot.empty() ? QString()
                                        : p_.results.sessionLot.empty()
                                              ? QStringLiteral("Quick session %1").arg(QString::fromStdString(lot))
                                              : QStringLiteral("Lot %1: every board").arg(QString::fromStdString(lot)));
    } else if (range) {
        // Equal ends are refused as well as reversed ones.
        if (from_->dateTime() >= to_->dateTime()) {
            showMessage(QStringLiteral("The range ends before it starts: set From before To."));
            return;
        }
        ReadingFilter f;
        f.fromIso = isoOf(from_->dateTime());
        f.toIso = isoOf(to_->dateTime());
        // Trimmed, so that blanks typed by accident do not count as a session ID; a field left
        // blank puts an empty string in the filter.
        f.sessionId = lot_->text().trimmed().toStdString();
        f.boardId = board_->text().trimmed().toStdString();
        shownLot_ = f.sessionId;
        scopeText_->setText(f.sessionId.empty() ? QStringLiteral("Every reading in the range")
                                                : QStringLiteral("Lot %1 in the range").arg(lot_->text().trimmed()));
        filter = std::move(f);
    } else {
        filter = sessionFilter(p_.results);
        scopeText_->setText(lot.empty() ? QString()
                                        : p_.results.sessionLot.empty()
                                              ? QStringLiteral("Quick session %1").arg(QString::fromStdString(lot))
                                              : QStringLiteral("Lot %1: the last board").arg(QString::fromStdString(lot)));
    }
    // A report needs both a lot to report on and a renderer, which the program may have been made
    // without.
    lotButton_->setEnabled(!shownLot_.empty() && p_.pdfRenderer != nullptr);
    if (!filter) {
        showMessage(QStringLiteral("There are no readings yet: a session's statistics show here once it has started "
                                   "and readings are logged."));
        return;
    }
    std::string error;
    // No value means that the store could not be read, with the reason in error; an empty list
    // means a successful query that found nothing. The two get different messages.
    std::optional<std::vector<ClassStats>> classes = sessionStatistics(readings_, *filter, {}, &error);
    if (!classes) {
        showMessage(QStringLiteral("The results store could not be read: %1.").arg(QString::fromStdString(error)));
        return;
    }
    if (classes->empty()) {
        showMessage(range ? QStringLiteral("There are no readings in this range.")
                          : QStringLiteral("There are no readings yet in this session."));
        return;
    }
    showClasses(std::move(*classes));
}

// Replaces the table and chart by a text, or by nothing when it is empty. The table's old rows
// remain in the hidden widget, so classes_ and not the row count tells what can be used.
void QtStatisticsWindow::showMessage(const QString& text)
{
    classes_.clear();
    csvButton_->setEnabled(false);
    pngButton_->setEnabled(false);
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    body_->hide();
}

// Fills the table and draws the chart of the class that was chosen before, found by its name
// because its row can move when a new class appears. If it is no longer there, or none was chosen
// yet, the first row is taken.
void QtStatisticsWindow::showClasses(std::vector<ClassStats> classes)
{
    classes_ = std::move(classes);
    message_->hide();
    body_->show();
    csvButton_->setEnabled(!classes_.empty());
    if (classes_.empty()) return;

    int chosenRow = 0;
    // Holds back the selection handler until the whole table is filled and the row is selected.
    filling_ = true;
    // The conditional bands and the readings left out, in columns of their own where counted.
    const bool bands = statsShowBands(classes_);
    QStringList headers;
    for (const std::string& c : statsColumns(bands)) headers << QString::fromStdString(c);
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->setRowCount(static_cast<int>(classes_.size()));
    for (int r = 0; r < static_cast<int>(classes_.size()); ++r) {
        const std::vector<std::string> row = statsRow(classes_[static_cast<size_t>(r)], kOhm.toStdString(), bands);
        for (int c = 0; c < static_cast<int>(row.size()) && c < table_->columnCount(); ++c) {
            // Cells are reused from one refresh to the next and made only where the table has
            // grown; setRowCount() and setColumnCount() have dropped the surplus ones.
            QTableWidgetItem* item = table_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                // The class name to the left, the figures to the right.
                item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(r, c, item);
            }
            item->setText(QString::fromStdString(row[static_cast<size_t>(c)]));
        }
        if (classText(classes_[static_cast<size_t>(r)]) == chosen_) chosenRow = r;
    }
    table_->resizeColumnsToContents();
    // This selects while filling_ is still set, so the handler does nothing. chooseRow() has to be
    // called by hand below: selecting a row that is already selected sends no signal, and the
    // chart would keep its old figures.
    table_->selectRow(chosenRow);
    filling_ = false;
    chooseRow(chosenRow);
}

// Remembers the class, writes its heading and draws its chart. Called for a click, after each
// refresh and when the limits box is toggled; a row outside classes_ is ignored.
void QtStatisticsWindow::chooseRow(int row)
{
    if (row < 0 || row >= static_cast<int>(classes_.size())) return;
    const ClassStats& s = classes_[static_cast<size_t>(row)];
    chosen_ = classText(s);
    const CouponClass& k = s.coupon;
    // A class has limits when the upper is above the lower; otherwise the heading leaves them out.
    // The four texts go in with one arg() call, so a percent sign in a class name is not taken for
    // a placeholder.
    heading_->setText(k.upper > k.lower ? QStringLiteral("I-MR chart: %1 (LSL %2, USL %3 %4)")
                                              .arg(chosen_, QString::number(k.lower, 'f', 3),
                                                   QString::number(k.upper, 'f', 3), kOhm)
                                        : QStringLiteral("I-MR chart: %1").arg(chosen_));
    drawChart(s);
}

// Fills all graphs from one class's chart, fits the axes, lists the broken rules and redraws. The
// graphs are reused, so each must be set or hidden here, or it would show the class before.
void QtStatisticsWindow::drawChart(const ClassStats& s)
{
    const ImrChart& c = s.chart;
    if (!c.available) {
        // There is no picture to export without a chart, while the CSV can still hold the class's
        // row.
        pngButton_->setEnabled(false);
        chart_->hide();
        rules_->hide();
        chartMessage_->setText(QStringLiteral("A chart needs two readings."));
        chartMessage_->show();
        return;
    }
    chartMessage_->hide();
    chart_->show();
    rules_->show();
    pngButton_->setEnabled(true);

    const int n = static_cast<int>(c.values.size());
    QVector<double> x(n), y(n), brokenX, brokenY, rangeX, rangeY;
    // The axis limits start from the control limits and widen with the readings, so the control
    // lines are in view even when the readings lie well inside them.
    double low = c.lower, high = c.upper, mrHigh = c.mrUpper;
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        // Readings are numbered from 1, on the axis as in the list of broken rules.
        x[i] = i + 1;
        y[i] = c.values[at];
        low = std::min(low, y[i]);
        high = std::max(high, y[i]);
        // The rules hold one bit for each run rule, so anything but zero marks the reading,
        // however many rules it breaks. It gets one red point.
        if (at < c.rules.size() && c.rules[at] != 0) {
            brokenX.push_back(i + 1);
            brokenY.push_back(y[i]);
        }
        // A reading may have no moving range; it gets no point, and the other points keep their
        // own reading numbers, so both plots stay lined up.
        if (at < c.movingRanges.size() && c.movingRanges[at]) {
            rangeX.push_back(i + 1);
            rangeY.push_back(*c.movingRanges[at]);
            mrHigh = std::max(mrHigh, *c.movingRanges[at]);
        }
    }
    values_->setData(x, y, true);
    broken_->setData(brokenX, brokenY, true);
    flatLine(centre_, c.centre, n);
    flatLine(upper_, c.upper, n);
    flatLine(lower_, c.lower, n);
    // With a centre of 50 and a sigma of 0.5 these lines lie at 51 and 49.
    flatLine(upper2_, c.centre + 2.0 * c.sigma, n);
    flatLine(lower2_, c.centre - 2.0 * c.sigma, n);
    ranges_->setData(rangeX, rangeY, true);
    flatLine(mrCentre_, c.mrCentre, n);
    flatLine(mrUpper_, c.mrUpper, n);
    // The tolerance limits (LSL / USL): in view unless the operator asks for the readings' spread alone.
    const CouponClass& k = s.coupon;
    const bool spec = k.upper > k.lower;
    // Hidden rather than emptied: without limits the data of an earlier class stays in the graph,
    // unseen.
    specLower_->setVisible(spec);
    specUpper_->setVisible(spec);
    if (spec) {
        flatLine(specLower_, k.lower, n);
        flatLine(specUpper_, k.upper, n);
        // Limits far from the readings squeeze them into a flat line; with the box off the lines
        // are still drawn but may fall outside the view.
        if (showLimits_->isChecked()) {
            low = std::min(low, k.lower);
            high = std::max(high, k.upper);
        }
    }

    // Equal readings have no spread: a band of half an Ohm keeps the line in view.
    const double pad = high > low ? 0.06 * (high - low) : 0.5;
    QCPAxisRect* top = chart_->axisRect();
    // From 48 to 52 the padding is 0.24, so the axis runs from 47.76 to 52.24; with everything at
    // 50 it runs from 49.5 to 50.5.
    top->axis(QCPAxis::atLeft)->setRange(low - pad, high + pad);
    // Ranges are never below zero, so the axis starts there, with 8 percent of room at the top.
    // When all are zero it ends at 1, as an axis needs some height.
    mrRect_->axis(QCPAxis::atLeft)->setRange(0.0, mrHigh > 0 ? 1.08 * mrHigh : 1.0);
    for (QCPAxisRect* rect : {top, mrRect_}) rect->axis(QCPAxis::atBottom)->setRange(0.5, n + 0.5);

    // One line of text for each broken rule, with the numbers of its readings. A reading that
    // breaks two rules is named in both lines.
    QStringList broken;
    for (unsigned k = 0; k < kRuleCount; ++k) {
        // Rule number k has bit k: 0 gives 1, 1 gives 2, 2 gives 4.
        const auto rule = static_cast<RunRule>(1u << k);
        QStringList readings;
        int more = 0;
        for (int i = 0; i < n; ++i)
            if (static_cast<size_t>(i) < c.rules.size() && (c.rules[static_cast<size_t>(i)] & rule) != 0) {
                // With 15 readings breaking a rule, the first 12 are named and the line ends in
                // "and 3 more".
                if (readings.size() < kMaxListed) readings << QString::number(i + 1);
                else ++more;
            }
        if (readings.isEmpty()) continue;
        // The bracket opened here is closed where the line joins the list, after the count of the
        // unnamed ones. That count also decides between singular and plural.
        QString line = QStringLiteral("Rule %1 (%2 %3")
                           .arg(QString::fromUtf8(runRuleText(rule)),
                                readings.size() + more > 1 ? QStringLiteral("readings") : QStringLiteral("reading"),
                                readings.join(QStringLiteral(", ")));
        if (more > 0) line += QStringLiteral(" and %1 more").arg(more);
        broken << line + QStringLiteral(")");
    }
    rules_->setText(broken.isEmpty() ? QStringLiteral("No run rule broken.") : broken.join(QLatin1Char('\n')));
    // New data and ranges do not show by themselves; one replot at the end draws them all
    // together.
    chart_->replot();
}

// Places the window at the screen's full height: right of the main window if there is room, else
// left of it, else over it from the screen's left edge. Widths are reckoned with the frame
// included.
void QtStatisticsWindow::placeBeside()
{
    // The main window's screen is the one that counts, as on a desktop with several this window
    // could otherwise open on another.
    const QScreen* screen = main_ ? main_->screen() : this->screen();
    if (!screen) return;
    constexpr int kGap = 8;
    const QRect room = screen->availableGeometry();
    // The frame around the window, where the window system has one: before the window is first
    // shown its own is not known yet, and the main window's is the same.
    const QRect frame = frameGeometry();
    int extraW = std::max(0, frame.width() - width());
    int extraH = std::max(0, frame.height() - height());
    if (main_) {
        extraW = std::max(extraW, main_->frameGeometry().width() - main_->width());
        extraH = std::max(extraH, main_->frameGeometry().height() - main_->height());
    }
    int x = room.x(), w = std::max(kMinWidth, room.width() / 2);
    if (main_) {
        const QRect main = main_->frameGeometry();
        // On a screen 1920 wide with the main window at 100 and 1000 wide, 1920 - (100 + 1000 + 8)
        // leaves 812 on the right: the window goes to 1108 and fills it.
        const int right = room.x() + room.width() - (main.x() + main.width() + kGap);
        const int left = main.x() - kGap - room.x();
        if (right >= kMinBesideWidth) {
            x = main.x() + main.width() + kGap;
            w = right;
        } else if (left >= kMinBesideWidth) {
            // x is already the screen's left edge, so the window ends one gap before the main one.
            // With that at 900 and 1000 wide, the right has 12, the left 892.
            w = left;
        } else if (const QWidget* verdict = main_->findChild<QWidget*>(QStringLiteral("PANEL_PASSFAIL"));
                   verdict && verdict->isVisible()) {
            // Over the main window: clear of the verdict's column.
            const int clear = verdict->mapToGlobal(QPoint(0, 0)).x() - kGap - room.x();
            // A verdict column starting at 700 leaves 692, so a width of 960 is cut to that. Under
            // 480 the cut is not made and the verdict is covered.
            if (clear >= kMinClearWidth) w = std::min(w, clear);
        }
    }
    w = std::min(w, room.width());
    // resize() takes the size without the frame, so the frame's share comes off here; move() below
    // places the frame itself. The floor of 100 keeps the size positive on a tiny screen.
    resize(std::max(100, w - extraW), std::max(100, room.height() - extraH));
    move(x, room.y());
}

// Replaces the last outcome; an empty text hides the label so that it takes no room.
void QtStatisticsWindow::say(const QString& text)
{
    said_->setText(text);
    said_->setVisible(!text.isEmpty());
}

// Writes every class on show, not just the chosen one. The conditions run in order and stop at the
// first failure: with no classes no file is created, and commit() is reached only after the whole
// text was written. The outcome is both shown and returned.
bool QtStatisticsWindow::exportCsv(const std::string& path)
{
    std::ostringstream csv;
    writeStatsCsv(csv, classes_);
    SafeFile f(p_.fileFaults);
    const bool written = !classes_.empty() && f.create(path) && f.write(csv.str()) && f.commit();
    const QString where = QString::fromStdString(path).toHtmlEscaped();
    say(written ? QStringLiteral("The figures are in %1.").arg(where)
                : QStringLiteral("The figures could not be written to %1.").arg(where));
    return written;
}

bool QtStatisticsWindow::exportPng(const std::string& path)
{
    // The chart as shown, at twice its pixels, with its heading drawn above it.
    const int row = table_->currentRow();
    bool written = false;
    if (row >= 0 && row < static_cast<int>(classes_.size()) && classes_[static_cast<size_t>(row)].chart.available) {
        constexpr int kScale = 2;
        // A chart of 600 by 400 gives 1200 by 800 pixels here; the heading's strip of 56 makes the
        // image 1200 by 856.
        const QPixmap plot = chart_->toPixmap(chart_->width(), chart_->height(), kScale);
        const int headingHeight = 28 * kScale;
        QImage image(plot.width(), plot.height() + headingHeight, QImage::Format_RGB32);
        // A new image's pixels are undefined until filled, and the heading's strip is not covered
        // by the plot.
        image.fill(Qt::white);
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            QFont font = panelFont(11.0, true);
            // A size in pixels, unlike one in points, grows with the scale and does not depend on
            // the screen's resolution: 28 pixels in a strip of 56.
            font.setPixelSize(14 * kScale);
            painter.setFont(font);
            painter.setPen(QColor(30, 30, 30));
            painter.drawText(QRect(8 * kScale, 0, plot.width() - 16 * kScale, headingHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, heading_->text());
            painter.drawPixmap(0, headingHeight, plot);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        SafeFile f(p_.fileFaults);
        // The picture is encoded in memory first, so a failed encoding creates no file, and the
        // finished bytes go to disk the same way as the CSV.
        written = buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG") && f.create(path) &&
                  f.write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) && f.commit();
    }
    const QString where = QString::fromStdString(path).toHtmlEscaped();
    say(written ? QStringLiteral("The chart is in %1.").arg(where)
                : QStringLiteral("The chart could not be written to %1.").arg(where));
    return written;
}

namespace {

// A name for a file made of a lot's or class's name: what a file name cannot hold goes.
std::string fileNamePart(std::string text)
{
    // "A/12 b" becomes "A_12_b". The cast matters where char is signed: the bytes of a UTF-8
    // letter such as the Ohm sign would be negative there, count as below 0x20 and be replaced.
    for (char& c : text)
        if (c == '/' || c == ' ' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return text;
}

}  // namespace

// The start of the suggested file names: "statistics_L7" for a lot L7, plain "statistics" where
// the scope names no lot.
std::string QtStatisticsWindow::exportName() const
{
    // Appended piece by piece: GCC 12's -Wrestrict misjudges "_" + std::string at -O3.
    std::string name = "statistics";
    if (!shownLot_.empty()) {
        name += '_';
        name += fileNamePart(shownLot_);
    }
    return name;
}

// Suggests a name in the datalogs folder of the working directory. If the popup gives no path,
// nothing is written and the last outcome stays on show.
void QtStatisticsWindow::askExportCsv()
{
    const std::string name = exportName() + ".csv";
    const std::optional<std::string> path = p_.desktop.fileSelectPopup(
        {inWorkDir(p_.workDir, "datalogs"), name, "CSV (*.csv)", "Export the statistics as CSV", true});
    if (path) exportCsv(*path);
}

// As for the CSV, but in the images folder and with the chosen class in the name, since the
// picture shows that class alone.
void QtStatisticsWindow::askExportPng()
{
    const std::string name = exportName() + "_" + fileNamePart(chosen_.toStdString()) + ".png";
    const std::optional<std::string> path = p_.desktop.fileSelectPopup(
        {inWorkDir(p_.workDir, "images"), name, "PNG (*.png)", "Export the chart as PNG", true});
    if (path) exportPng(*path);
}

// Makes the PDF of the whole lot from shownLot_, not from the figures on show, so a time range
// does not narrow it. True only when the report was saved; otherwise the label tells why, except
// with no lot, when nothing is said.
bool QtStatisticsWindow::writeLotReport()
{
    if (shownLot_.empty()) return false;
    std::string path;
    const int result = saveLotReport(p_, shownLot_, &path);
    // saveLotReport() fills in the path, which is resolved against the working directory for the
    // link and for the failure text.
    const QString where = QString::fromStdString(inWorkDir(p_.workDir, path));
    if (result == 1) {
        // A link the desktop's PDF reader opens.
        say(QStringLiteral("The lot report is in <a href=\"%1\">%2</a>.")
                .arg(QUrl::fromLocalFile(where).toString(QUrl::FullyEncoded), where.toHtmlEscaped()));
        return true;
    }
    // The code -4 has a message of its own, that the lot has no readings; the other failures share
    // one that points to the message log.
    say(result == -4 ? QStringLiteral("The lot %1 has no readings in its session logs: no lot report.")
                           .arg(QString::fromStdString(shownLot_).toHtmlEscaped())
                     : QStringLiteral("The lot report %1 could not be made: see the message log.").arg(where.toHtmlEscaped()));
    return false;
}

}  // namespace kelvaro
