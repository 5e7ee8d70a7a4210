// The lot's PDF report as described from its boards' logs on disk (every board of a Session ID,
// in the order of their first readings, with the lot's figures and statistics), the texts the
// PDF shows (trimmed, trace width and spacing with their unit, time stamps with their zone),
// and kelvaro-results report's command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/time_text.h"
#include "files/pdf_report.h"
#include "files/session_log.h"
#include "files/session_report.h"
#include "program/log_reading.h"
#include "program/report.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "program/statistics.h"
#include "sim_bench.h"
#include "store/results_tool.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;


// A board's log of the lot: its readings of coupons L1 and L2 at the given minutes past 10:00.
void writeBoard(const std::string& lot, const std::string& board, const std::vector<int>& minutes,
                const std::string& voids = {})
{
    fs::create_directories("sessions/" + lot);
    std::ofstream log("sessions/" + lot + "/" + board + "_log.csv", std::ios::binary);
    log << kDefinedLogHeader;
    for (size_t i = 0; i < minutes.size(); ++i) {
        ReportReading r;
        r.sessionId = lot + " ";
        r.boardId = board + " ";
        r.customer = "Acme ";
        r.part = "PN-4711 ";
        r.revision = "C ";
        r.coupon = i % 2 == 0 ? "L1" : "L2";
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026/DEC/14 10:%02d:00", minutes[i]);
        r.timestamp = stamp;
        r.zReading = (i % 2 == 0 ? 50.0 : 100.0) + 0.1 * static_cast<double>(minutes[i] % 7);
        r.verdict = "PASS";
        r.zSpec = i % 2 == 0 ? 50.0 : 100.0;
        r.zMin = r.zReading - 1;
        r.zMax = r.zReading + 1;
        r.lower = r.zSpec * 0.9;
        r.upper = r.zSpec * 1.1;
        r.isDiff = i % 2;
        r.trace = 5.0;
        r.space = 7.5;
        r.imagePath = "NULL";
        log << *formatLogLine(r, true);
    }
    if (!voids.empty())
        std::ofstream("sessions/" + lot + "/" + board + "_voids.csv")
            << "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n" << voids;
}

std::vector<ReportSource> sourcesOf(const std::vector<fs::path>& logs)
{
    std::vector<ReportSource> out;
    for (const fs::path& log : logs) out.push_back({log.string(), "", fs::current_path(), 4});
    return out;
}

TEST(LotReport, EveryBoardOfTheLotInTheOrderOfItsReadingsWithTheLotsFigures)
{
    const test::TimeZone zone(test::kCentralEurope);
    // B2 was measured first, then B1; B3 of another lot, and a board without readings.
    writeBoard("LOT-7", "B1", {20, 21, 22, 23}, "\"t\",3,\"L2\",\"t\",\"probe slipped\"\n");
    writeBoard("LOT-7", "B2", {10, 11, 12});
    writeBoard("LOT-8", "B3", {30, 31});
    writeBoard("LOT-7", "B4", {});
    std::ofstream("sessions/LOT-7/notes.csv") << "not a log\n";

    const std::vector<fs::path> logs = lotLogs(fs::current_path(), "LOT-7");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].filename(), "B2_log.csv");
    EXPECT_EQ(logs[1].filename(), "B1_log.csv");
    for (const char* refused : {"", ".", "..", "LOT-7/../LOT-8", "NONE"}) EXPECT_TRUE(lotLogs(fs::current_path(), refused).empty()) << refused;

    int result = 0;
    std::string why;
    const PdfReport lot = describeLotPdfReport("LOT-7", sourcesOf(logs), PdfPaper::A4, &result, &why);
    ASSERT_EQ(result, 1) << why;
    EXPECT_EQ(lot.heading, "Lot Report");
    EXPECT_EQ(lot.title, "Lot report LOT-7");
    EXPECT_EQ(lot.readings, 7);
    EXPECT_EQ(lot.passed, 6);
    EXPECT_EQ(lot.voided, 1);
    EXPECT_EQ(lot.yield, "100.0 %");
    EXPECT_EQ(lot.firstStamp, "2026/DEC/14 10:10:00 UTC+01:00");
    EXPECT_EQ(lot.lastStamp, "2026/DEC/14 10:23:00 UTC+01:00");
    const std::vector<std::pair<std::string, std::string>> session = {
        {"Session ID:", "LOT-7"}, {"Customer:", "Acme"}, {"Part / Rev:", "PN-4711 / C"}, {"Boards:", "2 (B2, B1)"}};
    EXPECT_EQ(lot.session, session);
    ASSERT_EQ(lot.boardTable.size(), 2u);
    EXPECT_EQ(lot.boardTable[1].board, "B1");
    EXPECT_EQ(lot.boardTable[1].readings, 4);
    EXPECT_EQ(lot.boardTable[1].voided, 1);
    EXPECT_EQ(lot.boardTable[1].first, "2026/DEC/14 10:20:00 UTC+01:00");
    // Each board as its own report, its statistics left to the lot's.
    ASSERT_EQ(lot.boards.size(), 2u);
    EXPECT_EQ(lot.boards[0].title, "Lot report LOT-7, board B2");
    EXPECT_EQ(lot.boards[0].pageCount, 3);
    EXPECT_EQ(lot.boards[1].pageCount, 4);
    for (const PdfReport& board : lot.boards) EXPECT_TRUE(board.classes.empty());
    // The lot's statistics: every board's readings of a class, the voided one left out, in the
    // boards' order.
    ASSERT_EQ(lot.classes.size(), 2u);
    EXPECT_EQ(lot.classes[0].coupon.label, "L1");
    EXPECT_EQ(lot.classes[0].summary.count, 4);
    EXPECT_EQ(lot.classes[1].coupon.label, "L2");
    EXPECT_EQ(lot.classes[1].summary.count, 2);
    EXPECT_TRUE(lot.classes[0].chart.available);

    // The pages come board after board.
    LotPdfPages pages(sourcesOf(logs), lot);
    std::vector<std::string> stamps;
    for (PdfReadingPage page; pages.next(&page);) stamps.push_back(page.rows.back().second);
    ASSERT_EQ(stamps.size(), 7u);
    EXPECT_EQ(stamps[0], "2026/DEC/14 10:10:00 UTC+01:00");
    EXPECT_EQ(stamps[3], "2026/DEC/14 10:20:00 UTC+01:00");

    // A board whose log lost lines since: its pages end there, and B1's do not stand in for them.
    writeBoard("LOT-7", "B2", {10});
    LotPdfPages cut(sourcesOf(logs), lot);
    int given = 0;
    for (PdfReadingPage page; cut.next(&page);) ++given;
    EXPECT_EQ(given, 1);

    EXPECT_EQ(lotReportPath("LOT-7"), "sessions/LOT-7/LOT-7_lot.pdf");
    // A lot without readings, and one whose log does not open.
    describeLotPdfReport("LOT-7", sourcesOf({fs::absolute("sessions/LOT-7/B4_log.csv")}), PdfPaper::A4, &result, &why);
    EXPECT_EQ(result, -4);
    describeLotPdfReport("LOT-7", sourcesOf({fs::absolute("sessions/LOT-7/B9_log.csv")}), PdfPaper::A4, &result, &why);
    EXPECT_EQ(result, -2);
    EXPECT_NE(why.find("B9_log.csv"), std::string::npos) << why;
}

TEST(LotReport, ThePdfShowsTextsTrimmedWithUnitsAndTimeZones)
{
    const test::TimeZone zone(test::kCentralEurope);
    writeBoard("LOT-7", "B1", {5});
    // A summer reading, and one whose stamp does not read as a time: kept as it is.
    std::ofstream("sessions/LOT-7/B1_log.csv", std::ios::app)
        << "\"LOT-7 \",\"B1 \",\"Acme \",\"PN-4711 \",\"C \",\"L3\",\"2026/JUN/01 08:00:00\",\"PASS\",50,50,49,51,45,55,0,5.0,7.5,NULL\n"
           "\"LOT-7 \",\"B1 \",\"Acme \",\"PN-4711 \",\"C \",\"L4\",\"soon\",\"PASS\",50,50,49,51,45,55,0,5.0,7.5,NULL\n";
    const ReportSource source{fs::absolute("sessions/LOT-7/B1_log.csv").string(), "", fs::current_path(), 4};
    int result = 0;
    std::string why;
    const PdfReport report = describePdfReport(source, PdfPaper::A4, &result, &why);
    ASSERT_EQ(result, 1);
    const std::vector<std::pair<std::string, std::string>> session = {
        {"Session ID:", "LOT-7"}, {"Board ID:", "B1"}, {"Customer:", "Acme"}, {"Part / Rev:", "PN-4711 / C"}};
    EXPECT_EQ(report.session, session);
    EXPECT_EQ(report.title, "Session report LOT-7, board B1");

    LogPdfPages pages(source, report.pageCount);
    std::vector<PdfReadingPage> read;
    for (PdfReadingPage page; pages.next(&page);) read.push_back(page);
    ASSERT_EQ(read.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Session ID:", "LOT-7"},
        {"Board ID:", "B1"},
        {"Customer:", "Acme"},
        {"Part / Rev:", "PN-4711 / C"},
        {"Coupon:", "L1"},
        {"Test Result:", "PASS / 50.500 (Single-ended)"},
        {"Specification (Ohm):", "50.000 (Single-ended)"},
        {"Min / Max Reading (Ohm):", "49.500 / 51.500"},
        {"Lower / Upper Limits (Ohm):", "45.000 / 55.000"},
        {"Trace Width / Spacing (mil):", "5.0 / 7.5"},
        {"Timestamp:", "2026/DEC/14 10:05:00 UTC+01:00"}};
    EXPECT_EQ(read[0].rows, rows);
    EXPECT_NE(read[0].graph.caption.find(", 2026/DEC/14 10:05:00 UTC+01:00"), std::string::npos) << read[0].graph.caption;
    EXPECT_EQ(read[1].rows.back().second, "2026/JUN/01 08:00:00 UTC+02:00");
    EXPECT_EQ(read[2].rows.back().second, "soon");

    // The zone is the one the stamp's date had, west of Greenwich too.
    const test::TimeZone west("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(zonedLogStamp("2026/DEC/14 10:05:00"), "2026/DEC/14 10:05:00 UTC-05:00");
    EXPECT_EQ(zonedLogStamp("2026-07-14 10:05:00"), "2026-07-14 10:05:00 UTC-04:00");
    EXPECT_EQ(zonedLogStamp("2026/XYZ/14 10:05:00"), "2026/XYZ/14 10:05:00");
}

// A renderer that writes what it was given, for the command's own checks.
struct PagesRenderer final : PdfRenderer {
    int pages = 0;
    bool render(const PdfReport& report, PdfPages& source, const PdfSink& out) override
    {
        for (PdfReadingPage page; source.next(&page);) ++pages;
        return out("%PDF " + report.title + " " + std::to_string(report.boards.size()));
    }
};

TEST(LotReport, TheResultsToolWritesTheLotsReportOrSaysWhyNot)
{
    writeBoard("LOT-7", "B1", {20, 21});
    writeBoard("LOT-7", "B2", {10});
    PagesRenderer renderer;
    const std::string dir = fs::current_path().string();
    const auto run = [&](std::vector<std::string> args, const ReportDrawing& drawing, std::string* out,
                         std::string* err) {
        std::ostringstream o, e;
        const int code = runResultsTool(args, o, e, drawing);
        *out = o.str();
        *err = e.str();
        return code;
    };
    std::string out, err;
    ASSERT_EQ(run({"--dir", dir, "report", "--session", "LOT-7"}, {&renderer, nullptr}, &out, &err), 0) << err;
    const fs::path written = fs::current_path() / "sessions/LOT-7/LOT-7_lot.pdf";
    EXPECT_EQ(out, written.string() + "\n");
    EXPECT_EQ(test::readFile(written), "%PDF Lot report LOT-7 2");
    EXPECT_EQ(renderer.pages, 3);
    EXPECT_EQ(err, "2 boards in the lot report\n");

    ASSERT_EQ(run({"--dir", dir, "report", "--session", "LOT-7", "--output", "lot.pdf"}, {&renderer, nullptr}, &out, &err), 0);
    EXPECT_EQ(test::readFile("lot.pdf"), "%PDF Lot report LOT-7 2");

    struct Refused {
        std::vector<std::string> args;
        bool renderer;
        int code;
        const char* said;
    };
    const Refused refused[] = {
        {{"--dir", dir, "report"}, true, 2, "report needs --session LOT"},
        {{"--dir", dir, "report", "--session", "LOT-9"}, true, 1, "no session log with a reading of lot LOT-9"},
        {{"--dir", dir, "report", "--session", "LOT-7"}, false, 1, "this build cannot draw a PDF"},
        {{"--dir", dir, "report", "--session", "LOT-7", "--output", dir + "/none/lot.pdf"}, true, 1, "cannot write the lot report"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(run(r.args, {r.renderer ? &renderer : nullptr, nullptr}, &out, &err), r.code) << r.said;
        EXPECT_NE(err.find(r.said), std::string::npos) << err;
        EXPECT_EQ(out, "");
    }
}

// The running program's lot: its Session ID across NEXT BOARD's boards, what the statistics
// take by default and the lot report the window makes; a quick session is its own lot.
TEST(LotReport, TheProgramsLotIsItsSessionIdAcrossItsBoards)
{
    test::ProgramBench b;
    Program& p = b.start();
    ASSERT_NE(p.results.store, nullptr);
    PagesRenderer renderer;
    p.pdfRenderer = &renderer;
    EXPECT_FALSE(lotFilter(p.results));
    const fs::path definitions = p.workDir / "definitions" / "lot.txt";
    std::ofstream(definitions) << "Session definition\nLOT-42|BRD-7|Acme|PN-100|B|SE50,DIFF100|50,100|0,1|10,10|5,4|0,6\n";
    b.desktop.fileAnswers = {definitions.string()};
    ASSERT_EQ(defineSession(p), 1);
    ASSERT_EQ(startSession(p), 1);
    for (int item = 0; item < 2; ++item) {
        p.ui.setListIndex(PANEL, PANEL_COUPONS, item);
        ASSERT_EQ(loadCoupon(p), 1);
        ASSERT_EQ(logData(p), 1);
    }
    ASSERT_EQ(nextBoard(p, "BRD-8"), 1);
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 0);
    ASSERT_EQ(loadCoupon(p), 1);
    ASSERT_EQ(logData(p), 1);

    ASSERT_TRUE(lotFilter(p.results));
    EXPECT_EQ(lotFilter(p.results)->sessionId, "LOT-42");
    EXPECT_EQ(lotName(p.results, p.state.session.logPath), "LOT-42");
    std::string error;
    const auto lot = storedStatistics(p.results, *lotFilter(p.results), {}, &error);
    ASSERT_TRUE(lot) << error;
    ASSERT_EQ(lot->size(), 2u);
    // By label: DIFF100 on the first board, SE50 on both.
    EXPECT_EQ((*lot)[0].coupon.label, "DIFF100");
    EXPECT_EQ((*lot)[1].coupon.label, "SE50");
    EXPECT_EQ((*lot)[1].summary.count, 2);
    const auto board = storedStatistics(p.results, *sessionFilter(p.results), {}, &error);
    ASSERT_TRUE(board) << error;
    EXPECT_EQ((*board)[0].summary.count, 1);

    std::string path;
    renderer.pages = 0;   // NEXT BOARD drew the first board's own report
    ASSERT_EQ(saveLotReport(p, "LOT-42", &path), 1);
    EXPECT_EQ(path, "sessions/LOT-42/LOT-42_lot.pdf");
    EXPECT_EQ(test::readFile(p.workDir / path), "%PDF Lot report LOT-42 2");
    EXPECT_EQ(renderer.pages, 3);

    // After the session, a quick one: its own readings.
    ASSERT_EQ(closeSession(p), 1);
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_TRUE(lotFilter(p.results));
    EXPECT_EQ(lotFilter(p.results)->sessionId, "");
    EXPECT_EQ(lotFilter(p.results)->sessionUuid, p.results.sessionUuid);
    EXPECT_EQ(lotName(p.results, p.state.session.logPath), p.ui.getText(PANEL, PANEL_SESSION));
}

}  // namespace
}  // namespace kelvaro
