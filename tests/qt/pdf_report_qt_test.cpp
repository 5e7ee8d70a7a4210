// The PDF report as Qt's writer draws it, read back with poppler's tools: pages and paper,
// the PDF/A metadata, every reading on the cover, each reading page's data table as the .docx
// has it, page numbers, the text as real text and the graph as vectors (no picture in it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/qt/qt_pdf_report.h"
#include "files/docx.h"
#include "files/pdf_report.h"
#include "files/safe_file.h"
#include "files/session_log.h"
#include "files/session_report.h"
#include "store/results_tool.h"
#include "test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// A command's standard output; the command line is the test's own, its paths quoted.
std::string output(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return out;
}

// Runs of blanks as one space, none at either end: text as a reader sees it.
std::string squeezed(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
        out.push_back(blank ? ' ' : c);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A page's text with each line as it is laid out: a table's row on one line.
std::string layoutText(const fs::path& pdf, int page)
{
    return squeezed(
        output("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() + "' -"));
}

std::string pageText(const fs::path& pdf, int page)
{
    return output("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() + "' -");
}

// A defined session's log of `count` readings, each with its trace file, a void on the second
// and a line that does not read after the first.
// A session of `count` readings; the first says `firstVerdict` when one is given.
fs::path writeSession(int count, const std::string& firstVerdict = "")
{
    fs::create_directories("sessions/Lot 9/readings");
    std::ofstream log("sessions/Lot 9/B1_log.csv", std::ios::binary);
    log << kDefinedLogHeader;
    for (int i = 0; i < count; ++i) {
        ReportReading r;
        r.sessionId = "Lot 9 ";
        r.boardId = "B1 ";
        r.customer = "Acme Circuits ";
        r.part = "PN-100 ";
        r.revision = "C ";
        r.coupon = "L" + std::to_string(i + 1);
        r.timestamp = "2026-12-16 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i % 60);
        r.zReading = 50.0 + 0.25 * i;
        r.verdict = i % 7 == 3 ? "FAIL" : "PASS";
        if (i == 0 && !firstVerdict.empty()) r.verdict = firstVerdict;
        r.zSpec = 50.0;
        r.zMin = r.zReading - 1.0;
        r.zMax = r.zReading + 1.0;
        r.lower = 45.0;
        r.upper = 55.0;
        r.isDiff = 1;
        r.trace = 5.0;
        r.space = 7.0;
        r.imagePath = "sessions/Lot 9/readings/B1_t-" + std::to_string(i) + ".png";
        log << *formatLogLine(r, true);
        if (i == 0) log << "a line that does not read\n";
        std::ofstream csv("sessions/Lot 9/readings/B1_t-" + std::to_string(i) + ".csv", std::ios::binary);
        csv << "in,Ohm\n";
        for (int k = 0; k < 1024; ++k) {
            const double x = 90.0 + 30.0 * k / 1023;
            char line[64];
            std::snprintf(line, sizeof line, "%3.3f,%3.3f\n", x, x < 115 ? r.zReading + 0.3 * ((k * 37) % 7 - 3) : 200.0);
            csv << line;
        }
    }
    std::ofstream("sessions/Lot 9/B1_voids.csv")
        << "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n\"t\",4,\"L2\",\"t\",\"probe slipped\"\n";
    return fs::absolute("sessions/Lot 9/B1_log.csv");
}

BuiltPdf draw(const fs::path& log, const fs::path& pdf, PdfPaper paper, const CouponLookup& couponOf = {})
{
    QtPdfRenderer renderer;
    const FileFaults none;
    return buildPdfReport({log.string(), "", fs::current_path(), 4, couponOf}, pdf.string(), paper, renderer, none);
}

TEST(QtPdfReport, PagesPaperTextAndMetadataReadBack)
{
    const fs::path log = writeSession(3);
    const fs::path pdf = fs::absolute("report.pdf");
    struct Paper {
        PdfPaper paper;
        const char* size;
    };
    for (const Paper& paper : {Paper{PdfPaper::A4, "595 x 842 pts (A4)"}, Paper{PdfPaper::Letter, "612 x 792 pts (letter)"}}) {
        SCOPED_TRACE(paper.size);
        ASSERT_EQ(draw(log, pdf, paper.paper).result, 1);
        const std::string info = output("pdfinfo '" + pdf.string() + "'");
        // A cover, three readings, the line that does not read and the statistics.
        EXPECT_NE(info.find("Pages:           6\n"), std::string::npos) << info;
        EXPECT_NE(info.find(paper.size), std::string::npos) << info;
        EXPECT_NE(info.find("Title:           Session report Lot 9, board B1\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Metadata Stream: yes"), std::string::npos) << info;
    }
    // PDF/A-1b as the XMP metadata says.
    const std::string meta = output("pdfinfo -meta '" + pdf.string() + "'");
    EXPECT_NE(meta.find("pdfaid:part=\"1\""), std::string::npos) << meta;
    EXPECT_NE(meta.find("pdfaid:conformance=\"B\""), std::string::npos) << meta;
    EXPECT_NE(meta.find("Session report Lot 9, board B1"), std::string::npos) << meta;
    // Every font embedded (the column "emb", fifth from the end of a row); the graph is
    // vectors, so the file holds no picture.
    const std::string fonts = output("pdffonts '" + pdf.string() + "'");
    int fontRows = 0;
    for (const std::string& row : test::lines(fonts)) {
        std::vector<std::string> words;
        for (size_t at = 0; at < row.size();) {
            const size_t end = std::min(row.find(' ', at), row.size());
            if (end > at) words.push_back(row.substr(at, end - at));
            at = end + 1;
        }
        if (words.size() < 6 || row.starts_with("name") || row.starts_with("---")) continue;
        ++fontRows;
        EXPECT_EQ(words[words.size() - 5], "yes") << row;
    }
    EXPECT_GE(fontRows, 1) << fonts;
    const std::string images = output("pdfimages -list '" + pdf.string() + "'");
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;   // the heading only

    // The cover: the session, the figures and every reading in its table.
    const std::string cover = pageText(pdf, 1);
    for (const char* text : {"Impedance Test Report", "Lot 9", "Acme Circuits", "PN-100 / C", "Readings", "Yield",
                             "L1", "L2", "L3", "VOID", "50.000", "50.250", "50.500", "45.000 / 55.000",
                             "Completed by:", "Reviewed by:", "Page 1 of 6"}) {
        EXPECT_NE(cover.find(text), std::string::npos) << text << "\n" << cover;
    }

    // Each reading's page carries the values of its data table, as the .docx's page does.
    const int readingPages[] = {2, 4, 5};
    for (int i = 0; i < 3; ++i) {
        const std::string text = squeezed(pageText(pdf, readingPages[i]));
        SCOPED_TRACE(text);
        ReportReading r;
        std::ifstream in(log);
        std::string line;
        for (int n = 0; n <= (i == 0 ? 1 : i + 2); ++n) std::getline(in, line);
        ASSERT_TRUE(parseReportLine(line, true, &r)) << line;
        for (const auto& [label, value] : reportRows(r, true)) {
            // The PDF names the unit of trace width and spacing.
            EXPECT_NE(text.find(label == "Trace Width / Spacing:" ? "Trace Width / Spacing (mil):" : label),
                      std::string::npos)
                << label;
            EXPECT_NE(text.find(squeezed(value)), std::string::npos) << value;
        }
        std::string number("Page ");
        number.append(std::to_string(readingPages[i])).append(" of 6");
        EXPECT_NE(text.find(number), std::string::npos);
        EXPECT_NE(text.find("Nominal impedance"), std::string::npos);   // the graph's legend, as text
    }
    EXPECT_NE(pageText(pdf, 4).find("VOID: probe slipped"), std::string::npos);
    const std::string unreadable = pageText(pdf, 3);
    EXPECT_NE(unreadable.find("Line 3 of the session log could not be read:"), std::string::npos) << unreadable;
    EXPECT_NE(unreadable.find("a line that does not read"), std::string::npos) << unreadable;
}

// A long session's cover table runs on over pages of its own; every reading is on it once and
// the page count is right on every page.
// Where the program kept a reading's coupon, its graph marks the coupon's start and end and
// masks the judged stretch; a reading without one (imported from a log) has neither.
TEST(QtPdfReport, TheCouponIsMarkedWhereItIsKnown)
{
    const fs::path log = writeSession(2);
    const fs::path pdf = fs::absolute("report.pdf");
    // Line 2 is the first reading; line 3 does not read; line 4 is the second reading.
    const CouponLookup couponOf = [](int line) -> std::optional<CouponMarks> {
        if (line == 2) return CouponMarks{100.0, 112.0, std::nullopt, std::nullopt};
        return std::nullopt;
    };
    ASSERT_EQ(draw(log, pdf, PdfPaper::A4, couponOf).result, 1);
    EXPECT_NE(pageText(pdf, 2).find("Coupon start / end"), std::string::npos) << pageText(pdf, 2);
    EXPECT_EQ(pageText(pdf, 4).find("Coupon start / end"), std::string::npos) << pageText(pdf, 4);
}

// Where the program kept a reading's findings under the rule bands, its page gives the validity,
// worst place, margin, rule and U in its table, the reason and what the rule means for false
// acceptance under it, and its graph rings the worst place; a reading without them has none.
// The cover's table gives the band's words whole.
TEST(QtPdfReport, TheFindingsAndTheWorstPlaceAreOnTheReadingsPage)
{
    const fs::path log = writeSession(2, "CONDITIONAL PASS");
    const fs::path pdf = fs::absolute("report.pdf");
    const CouponLookup couponOf = [](int line) -> std::optional<CouponMarks> {
        if (line != 2) return std::nullopt;
        ReadingFindings f;
        f.reason = "CONDITIONAL PASS at 63 % (107.6 in): 54.8 Ohm, within 0.2 of 55.0";
        f.worstIn = 107.56;
        f.worstPercent = 63.0;
        f.worstValue = 54.8;
        f.margin = 0.2;
        f.rule = "bands";
        f.uncertainty = 0.5;
        return CouponMarks{100.0, 112.0, f, std::nullopt};
    };
    ASSERT_EQ(draw(log, pdf, PdfPaper::A4, couponOf).result, 1);
    const std::string page = pageText(pdf, 2);
    for (const char* text : {"Worst place", "Worst Place:", "63 % of the coupon (107.560 in): 54.800 Ohm",
                             "Margin to Nearer Limit (Ohm):", "0.200, 0 samples outside", "bands / 0.500",
                             "Reason: CONDITIONAL PASS at 63 %", "False Acceptance: Bands:"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_NE(page.find("CONDITIONAL PASS\n"), std::string::npos) << page;   // the box
    const std::string cover = pageText(pdf, 1);
    EXPECT_NE(cover.find("CONDITIONAL PASS"), std::string::npos) << cover;
    const std::string plain = pageText(pdf, 4);
    for (const char* text : {"Worst", "Decision Rule", "False Acceptance"})
        EXPECT_EQ(plain.find(text), std::string::npos) << text << "\n" << plain;
}

// The PDF goes to its file as it is drawn: a disk that fills up stops the drawing, the PDF is
// reported unwritten, and nothing is left under its name or beside it.
TEST(QtPdfReport, ADiskThatFillsUpWhileDrawingLeavesNothing)
{
    const fs::path log = writeSession(40);
    fs::create_directory("out");
    QtPdfRenderer renderer;
    const FileFaults full{.writeLimit = 100000};
    const BuiltPdf built =
        buildPdfReport({log.string(), "", fs::current_path(), 4}, "out/report.pdf", PdfPaper::A4, renderer, full);
    EXPECT_EQ(built.result, -3);
    EXPECT_TRUE(fs::is_empty("out"));
    // With room, the same report is written whole.
    ASSERT_EQ(draw(log, "out/report.pdf", PdfPaper::A4).result, 1);
    EXPECT_GT(fs::file_size("out/report.pdf"), 100000u);
}

TEST(QtPdfReport, ALongSessionsTableRunsOverCoverPages)
{
    const fs::path log = writeSession(120);
    const fs::path pdf = fs::absolute("long.pdf");
    ASSERT_EQ(draw(log, pdf, PdfPaper::A4).result, 1);
    const std::string info = output("pdfinfo '" + pdf.string() + "'");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    const int pages = std::stoi(info.substr(at + 6));
    // The statistics pages come last: a class per coupon, none with a chart.
    int statsPages = 0;
    while (pageText(pdf, pages - statsPages).find("Statistics") != std::string::npos) ++statsPages;
    EXPECT_GE(statsPages, 2);
    EXPECT_GT(pages, 121 + 1 + statsPages);   // the readings, the unreadable line and more than one cover page
    std::string covers;
    int coverPages = 0;
    for (int page = 1; page <= pages - 121 - statsPages; ++page) {
        covers += pageText(pdf, page);
        ++coverPages;
    }
    for (int i = 1; i <= 120; ++i) {
        std::string label("L");
        label.append(std::to_string(i)).append("\n");
        EXPECT_NE(covers.find(label), std::string::npos) << i;
    }
    EXPECT_NE(covers.find("Completed by:"), std::string::npos);
    // The cover's summary names the first classes and counts the rest (L2 is voided).
    EXPECT_NE(covers.find("111 more classes: see Statistics after the readings."), std::string::npos);
    std::string last("Page ");
    last.append(std::to_string(pages)).append(" of ").append(std::to_string(pages));
    EXPECT_NE(pageText(pdf, pages).find(last), std::string::npos);
    EXPECT_GE(coverPages, 2);
    std::string stats;
    for (int page = pages - statsPages + 1; page <= pages; ++page) stats += pageText(pdf, page);
    for (int i = 1; i <= 120; ++i) {
        std::string name("L");
        name.append(std::to_string(i)).append(" 50 \u03a9 DIFF");
        // L2 is voided: no class.
        EXPECT_EQ(stats.find(name) != std::string::npos, i != 2) << i;
    }
    EXPECT_EQ(stats.find("I-MR chart"), std::string::npos);
}

// A session of three coupon classes: SE50 six readings and a voided seventh, DIFF100 twelve
// with the last far out, L3 one. No trace files, no pictures.
fs::path writeClassSession()
{
    fs::create_directories("sessions/Lot 5");
    std::ofstream log("sessions/Lot 5/B2_log.csv", std::ios::binary);
    log << kDefinedLogHeader;
    struct Logged {
        const char* coupon;
        double value, nominal;
        int diff;
    };
    std::vector<Logged> readings;
    for (const double v : {49.0, 50.5, 49.5, 51.0, 50.0, 80.0, 50.0}) readings.push_back({"SE50", v, 50.0, 0});
    for (const double v : {100.0, 101.0, 99.0, 100.0, 101.0, 99.0, 100.0, 100.0, 101.0, 99.0, 100.0, 112.0})
        readings.push_back({"DIFF100", v, 100.0, 1});
    readings.push_back({"L3", 50.2, 50.0, 0});
    for (size_t i = 0; i < readings.size(); ++i) {
        ReportReading r;
        r.sessionId = "Lot 5 ";
        r.boardId = "B2 ";
        r.customer = "Acme ";
        r.part = "PN-7 ";
        r.revision = "A ";
        r.coupon = readings[i].coupon;
        r.timestamp = "2026-12-16 11:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        r.zReading = readings[i].value;
        r.zSpec = readings[i].nominal;
        r.lower = readings[i].nominal * 0.9;
        r.upper = readings[i].nominal * 1.1;
        r.verdict = r.zReading >= r.lower && r.zReading <= r.upper ? "PASS" : "FAIL";
        r.zMin = r.zReading - 1.0;
        r.zMax = r.zReading + 1.0;
        r.isDiff = readings[i].diff;
        r.imagePath = "NULL";
        log << *formatLogLine(r, true);
    }
    // The 80 Ohm reading, line 7, is voided: its class's figures leave it out.
    std::ofstream("sessions/Lot 5/B2_voids.csv")
        << "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n\"t\",7,\"SE50\",\"t\",\"wrong coupon\"\n";
    return fs::absolute("sessions/Lot 5/B2_log.csv");
}

int pageCount(const fs::path& pdf)
{
    const std::string info = output("pdfinfo '" + pdf.string() + "'");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

// The cover summarizes the classes; after the readings the statistics pages have the full table
// and each class of two readings or more its I-MR chart, as vectors with real text.
TEST(QtPdfReport, StatisticsByCouponClassOnTheCoverAndAfterTheReadings)
{
    const fs::path log = writeClassSession();
    const fs::path pdf = fs::absolute("classes.pdf");
    ASSERT_EQ(draw(log, pdf, PdfPaper::A4).result, 1);
    const int pages = pageCount(pdf);
    ASSERT_GT(pages, 1 + 20);

    const std::string cover = layoutText(pdf, 1);
    // SE50's mean without the voided 80; L3 of one reading has no deviation, limits or Cp.
    for (const char* text : {"Statistics by coupon class", "Class N Mean SD % PASS Cp Cpk Rules broken",
                             "SE50 50 \u03a9 SE 6 50.000 0.707 100.0 1.88 1.88 0",
                             "DIFF100 100 \u03a9 DIFF 12 101.000", "L3 50 \u03a9 SE 1 50.200 n/a 100.0 n/a n/a n/a"})
        EXPECT_NE(cover.find(text), std::string::npos) << text << "\n" << cover;

    // The statistics pages follow the last reading's page.
    int first = pages;
    while (first > 1 && pageText(pdf, first - 1).find("Reading 20 of 20") == std::string::npos) --first;
    ASSERT_LT(first, pages + 1);
    std::string stats;
    for (int page = first; page <= pages; ++page) stats += layoutText(pdf, page) + "\f";
    SCOPED_TRACE(stats);
    // The full table: sigma from MR-bar 1.0, so Cp 10 / (6 / 1.128) and limits 50 -/+ 3 / 1.128.
    for (const char* text : {"Statistics", "SE50 50 \u03a9 SE 6 50.000 0.707 49.000 51.000 2.000 100.0 1.88 1.88 47.340 52.660 0",
                             "DIFF100 100 \u03a9 DIFF 12 101.000", "L3 50 \u03a9 SE 1 50.200 n/a 50.200 50.200 0.000 100.0 n/a n/a n/a n/a n/a",
                             "1: one point beyond 3 sigma"})
        EXPECT_NE(stats.find(text), std::string::npos) << text;
    // The charts of the two classes with readings enough, with their axes and legend; none for L3.
    for (const char* text : {"SE50 50 \u03a9 SE: I-MR chart", "DIFF100 100 \u03a9 DIFF: I-MR chart", "Rule broken",
                             "Control limits (3 sigma)", "Centre line", "Moving range", "Reading, in log order",
                             "UCL 52.660", "LCL 47.340", "MR-bar 1.000"})
        EXPECT_NE(stats.find(text), std::string::npos) << text;
    EXPECT_EQ(stats.find("L3 50 \u03a9 SE: I-MR chart"), std::string::npos);
    std::string last("Page ");
    last.append(std::to_string(pages)).append(" of ").append(std::to_string(pages));
    EXPECT_NE(stats.find(last), std::string::npos);
    // Vectors: no picture in the file but the heading's.
    const std::string images = output("pdfimages -list '" + pdf.string() + "'");
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
}

// A lot's report as kelvaro-results makes it: the lot's cover with its boards and figures, each
// board's cover and readings in the order they were measured, then the lot's statistics.
TEST(QtPdfReport, TheLotsReportHasEveryBoardAndTheLotsStatistics)
{
    // B2 was measured before B1; B1's second reading is voided.
    struct Board {
        const char* name;
        int firstMinute;
        std::vector<double> values;
    };
    for (const Board& board : {Board{"B1", 30, {50.2, 58.0, 49.8}}, Board{"B2", 10, {50.1, 49.9}}}) {
        fs::create_directories("sessions/LOT-7");
        std::ofstream log("sessions/LOT-7/" + std::string(board.name) + "_log.csv", std::ios::binary);
        log << kDefinedLogHeader;
        for (size_t i = 0; i < board.values.size(); ++i) {
            ReportReading r;
            r.sessionId = "LOT-7 ";
            r.boardId = std::string(board.name) + " ";
            r.customer = "Acme Circuits ";
            r.part = "PN-4711 ";
            r.revision = "C ";
            r.coupon = "SE50";
            r.timestamp = "2026/DEC/14 10:" + std::to_string(board.firstMinute + static_cast<int>(i)) + ":00";
            r.zReading = board.values[i];
            r.verdict = r.zReading <= 55.0 ? "PASS" : "FAIL";
            r.zSpec = 50.0;
            r.zMin = r.zReading - 0.5;
            r.zMax = r.zReading + 0.5;
            r.lower = 45.0;
            r.upper = 55.0;
            r.trace = 5.0;
            r.space = 7.5;
            r.imagePath = "NULL";
            log << *formatLogLine(r, true);
        }
    }
    std::ofstream("sessions/LOT-7/B1_voids.csv")
        << "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n\"t\",3,\"SE50\",\"t\",\"probe slipped\"\n";

    QtPdfRenderer renderer;
    std::ostringstream out, err;
    ASSERT_EQ(runResultsTool({"--dir", fs::current_path().string(), "report", "--session", "LOT-7"}, out, err,
                             {&renderer, nullptr}),
              0)
        << err.str();
    const fs::path pdf = fs::absolute("sessions/LOT-7/LOT-7_lot.pdf");
    EXPECT_EQ(out.str(), pdf.string() + "\n");
    // The lot's cover; B2's cover and two readings; B1's cover and three; the statistics.
    ASSERT_EQ(pageCount(pdf), 9);
    EXPECT_NE(output("pdfinfo '" + pdf.string() + "'").find("Title:           Lot report LOT-7\n"), std::string::npos);

    const std::string cover = layoutText(pdf, 1);
    for (const char* text : {"Lot Report", "Session ID: LOT-7", "Customer: Acme Circuits", "Part / Rev: PN-4711 / C",
                             "Boards: 2 (B2, B1)", "Statistics by coupon class", "SE50 50 \u03a9 SE 4 50.000",
                             "1 B2 2 2 0 0 100.0 %", "2 B1 3 2 0 1 100.0 %", "Completed by:", "Page 1 of 9"})
        EXPECT_NE(cover.find(text), std::string::npos) << text << "\n" << cover;
    struct Expected {
        int page;
        std::vector<const char*> texts;
    };
    const Expected pages[] = {
        {2, {"Impedance Test Report", "Board ID: B2", "Lot report LOT-7, board B2", "Page 2 of 9"}},
        {3, {"Coupon SE50", "Reading 1 of 2", "Trace Width / Spacing (mil): 5.0 / 7.5", "Lot report LOT-7, board B2"}},
        {5, {"Board ID: B1", "VOID", "Lot report LOT-7, board B1"}},
        {7, {"VOID: probe slipped", "Reading 2 of 3"}},
        {9, {"Statistics", "SE50 50 \u03a9 SE 4 50.000", "SE50 50 \u03a9 SE: I-MR chart", "Page 9 of 9"}},
    };
    for (const Expected& e : pages) {
        const std::string text = layoutText(pdf, e.page);
        for (const char* t : e.texts) EXPECT_NE(text.find(t), std::string::npos) << e.page << ": " << t << "\n" << text;
    }
    // A board's own statistics (one class of N 2 or 3) are not on its cover: the lot's are.
    EXPECT_EQ(layoutText(pdf, 2).find("Statistics by coupon class"), std::string::npos);
}

// The .docx made again with statistics on and the Qt painter: a chart picture per class of two
// readings or more, at the size asked for; with statistics off, neither the page nor a picture.
TEST(QtPdfReport, TheDocxStatisticsPageHasAChartPerClassPaintedByQt)
{
    const fs::path log = writeClassSession();
    QtStatsChartPainter painter;
    const FileFaults none;
    RemadeReport made = remakeReport(log, 0, none, nullptr, PdfPaper::A4, {}, {true, &painter});
    ASSERT_EQ(made.result, 1) << made.error;
    auto parts = test::unzip(made.reportPath);
    ASSERT_EQ(parts.count("word/media/image1.png"), 1u);
    ASSERT_EQ(parts.count("word/media/image2.png"), 1u);
    EXPECT_EQ(parts.count("word/media/image3.png"), 0u);
    for (const char* name : {"word/media/image1.png", "word/media/image2.png"}) {
        const std::optional<PixelSize> size = pngSize(parts.at(name));
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(size->width, 1500u);
        EXPECT_EQ(size->height, 900u);
    }
    EXPECT_NE(parts.at("word/document.xml").find("Statistics"), std::string::npos);

    made = remakeReport(log, 0, none, nullptr, PdfPaper::A4, {}, {false, &painter});
    ASSERT_EQ(made.result, 1) << made.error;
    parts = test::unzip(made.reportPath);
    EXPECT_EQ(parts.count("word/media/image1.png"), 0u);
    EXPECT_EQ(parts.at("word/document.xml").find("Statistics"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro
