// The statistics window: the figures of each coupon class of the running (or last) session's
// lot, by default every board of its Session ID, or of that board alone, or of a time range
// (optionally one lot and board), as a table, and the I-MR chart of the class chosen in it, with
// the points that break a run rule marked and the class's tolerance limits; the figures
// export as CSV, the chart as PNG, and the lot's PDF report is made from here. It reads the results store itself, on the
// GUI thread, whenever the program says the readings changed and the window is up.
#pragma once

#include <QWidget>

#include <atomic>
#include <string>
#include <vector>

#include "program/statistics.h"
#include "stats/class_stats.h"

class QCheckBox;
class QComboBox;
class QCPAxisRect;
class QCPGraph;
class QCustomPlot;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace kelvaro {

class QtStatisticsWindow final : public QWidget, public StatisticsView {
public:
    // The figures come from readings (the results store's, as the program reads them); the
    // program gives the scope (the running or last session and its lot), the exports' dialogs
    // and the lot's report.
    QtStatisticsWindow(Program& p, ReadingSource& readings);
    ~QtStatisticsWindow() override;
    QtStatisticsWindow(const QtStatisticsWindow&) = delete;
    QtStatisticsWindow& operator=(const QtStatisticsWindow&) = delete;

    // The window this one opens beside; none: where the window system puts it.
    void setMainWindow(QWidget* main) { main_ = main; }

    // Reads again, then shows the window (beside the main one when it was not up) and raises it.
    void open() override;
    // Posts one refresh to the GUI thread however often it is called before that runs; the
    // refresh reads only while the window is up (open() reads anyway).
    void readingsChanged() override;

    // Reads the statistics of the scope from its readings and shows them, at once.
    void refresh();
    // Shows these classes as a refresh would; the chosen class is kept by its name.
    void showClasses(std::vector<ClassStats> classes);

    // How many refreshes ran: readingsChanged() calls coalesce into one.
    int refreshes() const { return refreshes_; }
    QCustomPlot* chart() const { return chart_; }

    // The figures shown as CSV (as `kelvaro-results stats --format csv`), the chosen class's
    // chart as a PNG, and the lot's PDF report, each to a file; true when written (the window
    // says where, or why not).
    bool exportCsv(const std::string& path);
    bool exportPng(const std::string& path);
    bool writeLotReport();

private:
    // The default file name of an export: "statistics", and the lot shown.
    std::string exportName() const;
    void askExportCsv();
    void askExportPng();
    void scopeChanged();
    void chooseRow(int row);
    void drawChart(const ClassStats& s);
    void showMessage(const QString& text);
    void placeBeside();
    void say(const QString& text);

    Program& p_;
    ReadingSource& readings_;
    QWidget* main_ = nullptr;
    std::atomic<bool> posted_{false};
    int refreshes_ = 0;
    std::vector<ClassStats> classes_;
    QString chosen_;                      // the chosen class's name, kept across refreshes
    bool filling_ = false;                // the table is being filled: its selection is ours

    QComboBox* scope_ = nullptr;
    QWidget* range_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QLineEdit* lot_ = nullptr;
    QLineEdit* board_ = nullptr;
    QLabel* scopeText_ = nullptr;         // what the scope takes: the lot and its boards, ...
    QLabel* message_ = nullptr;
    QLabel* said_ = nullptr;              // what an export or the lot report came to
    QPushButton* csvButton_ = nullptr;
    QPushButton* pngButton_ = nullptr;
    QPushButton* lotButton_ = nullptr;
    QCheckBox* showLimits_ = nullptr;
    QSplitter* body_ = nullptr;           // the table and the chart
    QTableWidget* table_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* chartMessage_ = nullptr;
    QLabel* rules_ = nullptr;
    QCustomPlot* chart_ = nullptr;
    QCPAxisRect* mrRect_ = nullptr;
    QCPGraph* values_ = nullptr;
    QCPGraph* broken_ = nullptr;
    QCPGraph* centre_ = nullptr;
    QCPGraph* upper_ = nullptr;
    QCPGraph* lower_ = nullptr;
    QCPGraph* upper2_ = nullptr;
    QCPGraph* lower2_ = nullptr;
    QCPGraph* ranges_ = nullptr;
    QCPGraph* mrCentre_ = nullptr;
    QCPGraph* mrUpper_ = nullptr;
    QCPGraph* specLower_ = nullptr;       // the class's tolerance limits
    QCPGraph* specUpper_ = nullptr;
    std::string shownLot_;                // the lot the figures are of, when the scope is a lot
};

}  // namespace kelvaro
