// The statistics window on the running program (simulated instrument, offscreen platform): the
// table of each coupon class with its figures, the I-MR chart of the class chosen with its
// rule-breaking points marked, "n/a" and no chart for a single reading, the refresh after each
// LOG (many notices make one refresh), and a time range of one lot; the lot (every board of the
// Session ID) by default, the window beside the main one and sized to the screen, a chart of
// readable height with whole reading numbers and the tolerance limits (LSL / USL), its CSV and PNG
// exports, and the lot's PDF report made from the window.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimeZone>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/qt/qt_pdf_report.h"
#include "app/qt_statistics_window.h"
#include "files/session_log.h"
#include "program/statistics.h"
#include "qt_program_bench.h"
#include "stats/stats_output.h"
#include "store/results_store.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// A command's standard output; the command line is the test's own, its paths quoted.
std::string commandOutput(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return out;
}

// A time of the readings' day in UTC, as the operator's local time (the pickers show local time).
QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute), QTimeZone::utc()).toLocalTime();
}

struct StatisticsWindowTest : testing::Test {
    test::QtProgramBench b;
    test::DialogOperator op;   // logs a quick session's reading without a serial
    ResultsReadings readings{b.p.results};
    std::unique_ptr<QtStatisticsWindow> window;

    void SetUp() override
    {
        ASSERT_EQ(b.start(), 1);
        ASSERT_NE(b.p.results.store, nullptr);
        window = std::make_unique<QtStatisticsWindow>(b.p, readings);
        window->setMainWindow(b.window);
        setStatisticsView(b.p, window.get());
        b.window->syncNow();
    }
    void TearDown() override
    {
        b.p.timer.stop();
        setStatisticsView(b.p, nullptr);
        window.reset();
    }

    template <class W>
    W* find(const char* name) const
    {
        W* w = window->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget* table() const { return find<QTableWidget>("classes"); }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = table()->item(row, column);
        return item ? item->text() : QString();
    }
    QString text(const char* label) const { return find<QLabel>(label)->text(); }
    bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }
    QCPGraph* graph(const char* name) const
    {
        for (int i = 0; i < window->chart()->graphCount(); ++i)
            if (window->chart()->graph(i)->name() == QString::fromUtf8(name)) return window->chart()->graph(i);
        ADD_FAILURE() << "no graph " << name;
        return nullptr;
    }
    static std::vector<std::pair<double, double>> points(const QCPGraph* g)
    {
        std::vector<std::pair<double, double>> out;
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) out.emplace_back(it->key, it->value);
        return out;
    }

    // A session stored as the program stores one, and readings of it at 10:00:00, 10:00:01, ...
    std::string storeSession(const std::string& lot, const std::string& board = "B1")
    {
        StoredSession s;
        s.kind = "defined";
        s.sessionId = lot;
        s.boardId = board;
        s.startedIso = "2026-12-14T09:59:00+00:00";
        s.logPath = "sessions/" + lot + "/" + board + "_log.csv";
        std::string error;
        EXPECT_TRUE(b.p.results.store->addSession(s, &error)) << error;
        return s.uuid;
    }
    void storeReading(const std::string& session, const std::string& coupon, double nominal, bool differential,
                      double value)
    {
        StoredReading r;
        r.sessionUuid = session;
        r.logPath = "sessions/" + session + "/B1_log.csv";
        r.logLine = ++lines_;
        r.coupon = coupon;
        char time[40];
        std::snprintf(time, sizeof time, "2026-12-14T10:%02d:%02d+00:00", lines_ / 60, lines_ % 60);
        r.timeIso = time;
        r.nominal = nominal;
        r.lower = nominal * 0.9;
        r.upper = nominal * 1.1;
        r.differential = differential;
        r.average = value;
        r.verdict = value >= r.lower && value <= r.upper ? "PASS" : "FAIL";
        std::string error;
        EXPECT_TRUE(b.p.results.store->addReading(r, &error)) << error;
    }
    int lines_ = 1;

    // LOG waits for a fresh acquisition, logs it, and the window hears of it on the event loop.
    void logOne()
    {
        b.click("PANEL_LOGDATA");
        b.tick();
        QCoreApplication::processEvents();
    }
};

TEST_F(StatisticsWindowTest, ShowsEachClassWithItsFiguresAndTheChosenClassesChart)
{
    const std::string session = storeSession("LOT-1");
    b.p.results.sessionUuid = session;
    // The last reading lies far beyond the others' spread; the nine before it all lie below the mean.
    for (const double v : {50.0, 50.2, 49.8, 50.1, 49.9, 50.0, 50.1, 49.9, 50.0, 58.0})
        storeReading(session, "L1", 50.0, false, v);
    storeReading(session, "M1", 100.0, true, 100.5);

    b.menu("Statistics");
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Statistics"));
    EXPECT_FALSE(shown("message"));
    ASSERT_EQ(table()->rowCount(), 2);
    // Class, N, Mean, SD, Min, Max, Range, % PASS, Cp, Cpk, LCL, UCL, Rules broken.
    EXPECT_EQ(cell(0, 0), QStringLiteral("L1 50 \u03A9 SE"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("10"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("50.800"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("49.800"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("58.000"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("90.0"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("M1 100 \u03A9 DIFF"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("1"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("100.500"));
    for (const int column : {3, 8, 9, 10, 11, 12}) EXPECT_EQ(cell(1, column), QStringLiteral("n/a")) << column;
    // Every figure as the statistics give it, in the table's columns.
    std::string error;
    const auto stats = storedStatistics(b.p.results, *sessionFilter(b.p.results), {}, &error);
    ASSERT_TRUE(stats) << error;
    ASSERT_EQ(stats->size(), 2u);
    const std::vector<std::string> columns = statsColumns();
    ASSERT_EQ(table()->columnCount(), static_cast<int>(columns.size()));
    for (int r = 0; r < 2; ++r) {
        const std::vector<std::string> row = statsRow((*stats)[static_cast<size_t>(r)], "\u03A9");
        for (size_t c = 0; c < row.size(); ++c)
            EXPECT_EQ(cell(r, static_cast<int>(c)).toStdString(), row[c]) << columns[c];
    }

    // The first class is chosen: its ten readings, and the points that break a rule in red.
    EXPECT_TRUE(shown("chart"));
    EXPECT_FALSE(shown("chartMessage"));
    ASSERT_EQ(points(graph("Reading")).size(), 10u);
    EXPECT_EQ(points(graph("Reading"))[9], std::make_pair(10.0, 58.0));
    EXPECT_EQ(points(graph("Moving range")).size(), 9u);
    const ImrChart& chart = (*stats)[0].chart;
    std::set<double> breaking;
    for (size_t i = 0; i < chart.rules.size(); ++i)
        if (chart.rules[i] != 0) breaking.insert(static_cast<double>(i + 1));
    std::set<double> red;
    for (const auto& [x, y] : points(graph("Breaks a run rule"))) red.insert(x);
    EXPECT_EQ(red, breaking);
    EXPECT_TRUE(red.count(10.0));
    EXPECT_TRUE(text("rules").contains(QStringLiteral("Rule 1: one point beyond 3 sigma (reading 10)"))) << text("rules").toStdString();
    EXPECT_EQ(points(graph("UCL / LCL (\u00B13\u03C3)")).front().second, chart.upper);

    // The single reading's class: no chart.
    table()->selectRow(1);
    EXPECT_FALSE(shown("chart"));
    EXPECT_TRUE(shown("chartMessage"));
    EXPECT_EQ(text("chartMessage"), QStringLiteral("A chart needs two readings."));

    // A second reading of it: one refresh for many notices, and the choice kept.
    storeReading(session, "M1", 100.0, true, 100.9);
    const int before = window->refreshes();
    for (int i = 0; i < 5; ++i) statisticsChanged(b.p);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->refreshes(), before + 1);
    EXPECT_EQ(cell(1, 1), QStringLiteral("2"));
    EXPECT_EQ(text("chartHeading"), QStringLiteral("I-MR chart: M1 100 \u03A9 DIFF (LSL 90.000, USL 110.000 \u03A9)"));
    EXPECT_TRUE(shown("chart"));
    EXPECT_EQ(points(graph("Reading")).size(), 2u);

    // Notices from the tick's thread: posted, and still one refresh, on the GUI thread.
    storeReading(session, "M1", 100.0, true, 100.2);
    std::thread tick([this] {
        for (int i = 0; i < 100; ++i) window->readingsChanged();
    });
    tick.join();
    EXPECT_EQ(window->refreshes(), before + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->refreshes(), before + 2);
    EXPECT_EQ(cell(1, 1), QStringLiteral("3"));

    // Closed, it does not read.
    window->close();
    statisticsChanged(b.p);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->refreshes(), before + 2);
}

TEST_F(StatisticsWindowTest, FollowsTheRunningSessionLogByLog)
{
    b.menu("Statistics");
    EXPECT_TRUE(shown("message"));
    EXPECT_TRUE(text("message").startsWith(QStringLiteral("There are no readings yet"))) << text("message").toStdString();
    EXPECT_FALSE(shown("classes"));

    b.click("PANEL_QUICKSESSION");
    QCoreApplication::processEvents();
    EXPECT_EQ(text("message"), QStringLiteral("There are no readings yet in this session."));

    logOne();
    ASSERT_TRUE(shown("classes"));
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_TRUE(cell(0, 0).startsWith(QStringLiteral("Quick 90-110 \u03A9"))) << cell(0, 0).toStdString();
    EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("n/a"));
    EXPECT_FALSE(shown("chart"));

    logOne();
    EXPECT_EQ(cell(0, 1), QStringLiteral("2"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("100.0"));
    EXPECT_TRUE(shown("chart"));
    EXPECT_EQ(points(graph("Reading")).size(), 2u);
}

// The window shows what the readings it is handed give: one handed the session's log shows
// the figures the one over the store showed, cell for cell, with no store to read.
TEST_F(StatisticsWindowTest, ShowsTheFiguresOfTheReadingsItIsHanded)
{
    b.menu("Statistics");
    b.click("PANEL_QUICKSESSION");
    QCoreApplication::processEvents();
    for (int n = 0; n < 3; ++n) logOne();
    ASSERT_TRUE(shown("classes"));
    ASSERT_EQ(cell(0, 1), QStringLiteral("3"));
    std::vector<std::vector<QString>> fromStore(static_cast<size_t>(table()->rowCount()));
    for (int r = 0; r < table()->rowCount(); ++r)
        for (int c = 0; c < table()->columnCount(); ++c) fromStore[static_cast<size_t>(r)].push_back(cell(r, c));

    ASSERT_TRUE(settleStore(b.p.results, kStoreReadWait));
    b.p.results.store.reset();   // the program's reads go: only the log is left to read
    LogReadings logged((b.p.workDir / b.p.state.session.logPath).string());
    QtStatisticsWindow fromLog(b.p, logged);
    fromLog.refresh();
    const auto* other = fromLog.findChild<QTableWidget*>(QStringLiteral("classes"));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->rowCount(), table()->rowCount());
    for (int r = 0; r < other->rowCount(); ++r)
        for (int c = 0; c < other->columnCount(); ++c) {
            const QTableWidgetItem* item = other->item(r, c);
            EXPECT_EQ(item ? item->text() : QString(), fromStore[static_cast<size_t>(r)][static_cast<size_t>(c)])
                << r << ", " << c;
        }
}

TEST_F(StatisticsWindowTest, ATimeRangeTakesEverySessionInItOrOneLot)
{
    const std::string first = storeSession("LOT-1");
    storeReading(first, "L1", 50.0, false, 50.1);
    storeReading(first, "L1", 50.0, false, 50.3);
    const std::string second = storeSession("LOT-2");
    storeReading(second, "M1", 100.0, true, 99.0);
    b.p.results.sessionUuid = second;

    b.menu("Statistics");
    ASSERT_EQ(table()->rowCount(), 1);   // the running session: LOT-2's class alone
    find<QComboBox>("scope")->setCurrentIndex(2);
    EXPECT_TRUE(shown("range"));
    find<QDateTimeEdit>("from")->setDateTime(utc(9, 0));
    find<QDateTimeEdit>("to")->setDateTime(utc(11, 0));
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("L1 50 \u03A9 SE"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("2"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("M1 100 \u03A9 DIFF"));

    auto* lot = find<QLineEdit>("sessionId");
    lot->setText(QStringLiteral("LOT-1"));
    emit lot->editingFinished();
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("L1 50 \u03A9 SE"));

    // A range before the readings, and one that ends before it starts.
    find<QDateTimeEdit>("to")->setDateTime(utc(9, 30));
    EXPECT_EQ(text("message"), QStringLiteral("There are no readings in this range."));
    EXPECT_FALSE(shown("classes"));
    find<QDateTimeEdit>("to")->setDateTime(utc(8, 0));
    EXPECT_TRUE(text("message").startsWith(QStringLiteral("The range ends before it starts")));
}

TEST_F(StatisticsWindowTest, TheLotIsEveryBoardOfItsSessionIdByDefault)
{
    const std::string first = storeSession("LOT-3", "B1");
    storeReading(first, "L1", 50.0, false, 50.1);
    storeReading(first, "L1", 50.0, false, 50.3);
    const std::string second = storeSession("LOT-3", "B2");
    storeReading(second, "L1", 50.0, false, 50.2);
    const std::string other = storeSession("LOT-4", "B1");
    storeReading(other, "L1", 50.0, false, 49.0);
    // The last session started: LOT-3's second board.
    b.p.results.sessionUuid = second;
    b.p.results.sessionLot = "LOT-3";

    b.menu("Statistics");
    EXPECT_EQ(find<QComboBox>("scope")->currentIndex(), 0);
    EXPECT_EQ(text("scopeText"), QStringLiteral("Lot LOT-3: every board"));
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(cell(0, 1), QStringLiteral("3"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("50.200"));
    EXPECT_TRUE(shown("chart"));
    EXPECT_EQ(points(graph("Reading")).size(), 3u);

    // The board alone: its one reading.
    find<QComboBox>("scope")->setCurrentIndex(1);
    EXPECT_EQ(text("scopeText"), QStringLiteral("Lot LOT-3: the last board"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
    EXPECT_EQ(text("chartMessage"), QStringLiteral("A chart needs two readings."));
}

TEST_F(StatisticsWindowTest, BesideTheMainWindowSizedToTheScreenWithAReadableChart)
{
    const std::string session = storeSession("LOT-5");
    b.p.results.sessionUuid = session;
    b.p.results.sessionLot = "LOT-5";
    for (int i = 0; i < 23; ++i) storeReading(session, "L1", 50.0, false, 50.0 + 0.1 * (i % 5));

    const QRect room = b.window->screen()->availableGeometry();
    // A main window at the left with room beside it (a small stand-in: the real one is wider
    // than half this screen).
    QWidget narrow;
    narrow.setGeometry(room.x(), room.y(), 200, 300);
    narrow.show();
    window->setMainWindow(&narrow);
    b.menu("Statistics");
    QCoreApplication::processEvents();
    QRect stats = window->frameGeometry();
    EXPECT_EQ(stats.x(), narrow.frameGeometry().right() + 1 + 8);
    EXPECT_EQ(stats.right(), room.right());
    EXPECT_EQ(stats.height(), room.height());

    // The main window over the whole screen: the window over its left part, clear of the verdict.
    window->hide();
    narrow.hide();
    window->setMainWindow(b.window);
    b.window->setGeometry(room);
    QCoreApplication::processEvents();
    b.menu("Statistics");
    QCoreApplication::processEvents();
    stats = window->frameGeometry();
    EXPECT_TRUE(room.contains(stats)) << stats.x() << "," << stats.y() << " " << stats.width() << "x" << stats.height();
    EXPECT_EQ(stats.height(), room.height());
    auto* verdict = b.widget<QWidget>("PANEL_PASSFAIL");
    ASSERT_NE(verdict, nullptr);
    const QRect shownVerdict(verdict->mapToGlobal(QPoint(0, 0)), verdict->size());
    EXPECT_FALSE(stats.intersects(shownVerdict))
        << "stats " << stats.x() << "," << stats.y() << " " << stats.width() << "x" << stats.height() << " verdict "
        << shownVerdict.x() << "," << shownVerdict.y() << " " << shownVerdict.width() << "x" << shownVerdict.height();
    // Both plots tall enough to read.
    window->chart()->replot();
    EXPECT_GE(window->chart()->axisRect(0)->height(), 150);
    EXPECT_GE(window->chart()->axisRect(1)->height(), 80);

    // Readings are counted in whole numbers, and the class's limits are drawn.
    for (int r = 0; r < 2; ++r) {
        const QVector<double> ticks = window->chart()->axisRect(r)->axis(QCPAxis::atBottom)->tickVector();
        ASSERT_FALSE(ticks.isEmpty());
        for (const double t : ticks) EXPECT_EQ(t, std::round(t));
    }
    const auto spec = points(graph("LSL / USL"));
    ASSERT_FALSE(spec.empty());
    EXPECT_DOUBLE_EQ(spec.front().second, 45.0);
    EXPECT_TRUE(text("chartHeading").contains(QStringLiteral("LSL 45.000, USL 55.000")));
    const QCPRange in = window->chart()->axisRect(0)->axis(QCPAxis::atLeft)->range();
    EXPECT_TRUE(in.contains(45.0) && in.contains(55.0)) << in.lower << " " << in.upper;
    // The readings' spread alone, when asked.
    find<QCheckBox>("showLimits")->setChecked(false);
    const QCPRange spread = window->chart()->axisRect(0)->axis(QCPAxis::atLeft)->range();
    EXPECT_GT(spread.lower, 45.0);
    EXPECT_LT(spread.upper, 55.0);
}

TEST_F(StatisticsWindowTest, ExportsTheFiguresAsCsvAndTheChartAsPng)
{
    const std::string session = storeSession("LOT-6");
    b.p.results.sessionUuid = session;
    b.p.results.sessionLot = "LOT-6";
    for (const double v : {50.0, 50.4, 49.7, 50.2}) storeReading(session, "L1", 50.0, false, v);
    storeReading(session, "M1", 100.0, true, 101.0);
    b.menu("Statistics");
    ASSERT_EQ(table()->rowCount(), 2);

    const QString csv = QString::fromStdString((b.p.workDir / "datalogs" / "lot 6.csv").string());
    op.files.push_back(csv);
    find<QPushButton>("exportCsv")->click();
    std::string error;
    const auto stats = storedStatistics(b.p.results, *lotFilter(b.p.results), {}, &error);
    ASSERT_TRUE(stats) << error;
    std::ostringstream expected;
    writeStatsCsv(expected, *stats);
    EXPECT_EQ(test::readFile(csv.toStdString()), expected.str());
    EXPECT_TRUE(text("said").contains(QStringLiteral("lot 6.csv")));

    const QString png = QString::fromStdString((b.p.workDir / "images" / "chart.png").string());
    op.files.push_back(png);
    find<QPushButton>("exportPng")->click();
    QImage image;
    ASSERT_TRUE(image.load(png));
    EXPECT_EQ(image.width(), 2 * window->chart()->width());
    EXPECT_GT(image.height(), 2 * window->chart()->height());
    // The readings' blue and the limits' purple are in it.
    bool blue = false, purple = false;
    for (int y = 0; y < image.height(); y += 1)
        for (int x = 0; x < image.width(); x += 1) {
            const QRgb c = image.pixel(x, y);
            blue = blue || c == qRgb(20, 90, 170);
            purple = purple || c == qRgb(120, 40, 160);
        }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(purple);

    // A folder that is not there: said, nothing written.
    EXPECT_FALSE(window->exportCsv((b.p.workDir / "none" / "x.csv").string()));
    EXPECT_TRUE(text("said").contains(QStringLiteral("could not be written"))) << text("said").toStdString();
    // No chart for a class of one reading: no PNG.
    table()->selectRow(1);
    EXPECT_FALSE(find<QPushButton>("exportPng")->isEnabled());
}

TEST_F(StatisticsWindowTest, TheLotsPdfReportFromTheWindow)
{
    // Two boards of the lot on disk and in the store, as the program logs them.
    QtPdfRenderer renderer;
    b.p.pdfRenderer = &renderer;
    for (const char* board : {"B1", "B2"}) {
        const std::string uuid = storeSession("LOT-8", board);
        fs::create_directories(b.p.workDir / "sessions/LOT-8");
        std::ofstream log(b.p.workDir / ("sessions/LOT-8/" + std::string(board) + "_log.csv"));
        log << kDefinedLogHeader;
        for (int i = 0; i < 2; ++i) {
            ReportReading r;
            r.sessionId = "LOT-8 ";
            r.boardId = std::string(board) + " ";
            r.customer = "Acme ";
            r.part = "PN-4711 ";
            r.revision = "C ";
            r.coupon = "L1";
            r.timestamp = std::string("2026/DEC/14 10:0") + (board[1] == '1' ? "1" : "3") + ":0" + std::to_string(i);
            r.verdict = "PASS";
            r.zReading = 50.0 + 0.2 * i;
            r.zSpec = 50.0;
            r.lower = 45.0;
            r.upper = 55.0;
            r.imagePath = "NULL";
            log << *formatLogLine(r, true);
            storeReading(uuid, "L1", 50.0, false, r.zReading);
        }
        b.p.results.sessionUuid = uuid;
    }
    b.p.results.sessionLot = "LOT-8";
    b.menu("Statistics");
    EXPECT_EQ(cell(0, 1), QStringLiteral("4"));
    find<QPushButton>("lotReport")->click();
    const fs::path pdf = b.p.workDir / "sessions/LOT-8/LOT-8_lot.pdf";
    ASSERT_TRUE(fs::exists(pdf)) << text("said").toStdString();
    EXPECT_TRUE(text("said").contains(QStringLiteral("LOT-8_lot.pdf")));
    // The lot's cover, each board's cover and its two readings, the statistics.
    const std::string info = commandOutput("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(info.find("Title:           Lot report LOT-8"), std::string::npos) << info;
    const std::string text = commandOutput("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Lot Report"), std::string::npos);
    EXPECT_NE(text.find("2 (B1, B2)"), std::string::npos) << text;
    EXPECT_NE(text.find("Lot report LOT-8, board B2"), std::string::npos);
    EXPECT_NE(text.find("Statistics"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro
