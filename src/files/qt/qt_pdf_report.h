// The PDF report drawn by Qt's PDF writer: a cover with the session's summary, its statistics by
// coupon class, the table of every reading and the sign-off block, then a page per reading with
// its data table and its graph drawn as vectors, then the statistics: the table of classes and
// each class's I-MR chart, as vectors too. Text is real text in an embedded font; the file is PDF/A-1b with the
// session in its title.
#pragma once

#include <string>

#include "files/pdf_report.h"
#include "files/report_statistics.h"

namespace kelvaro {

class QtPdfRenderer final : public PdfRenderer {
public:
    // Needs a QGuiApplication (fonts); any thread.
    bool render(const PdfReport& report, PdfPages& pages, const PdfSink& out) override;
};

// A class's I-MR chart for the .docx as a PNG, drawn by the same code as the PDF's charts.
class QtStatsChartPainter final : public StatsChartPainter {
public:
    // Needs a QGuiApplication (fonts); any thread.
    std::string png(const ClassStats& stats, int widthPx, int heightPx) override;
};

// The paper a description asks for, the locale's made definite: Letter where the locale
// measures in US units, else A4.
PdfPaper definitePaper(PdfPaper paper);

}  // namespace kelvaro
