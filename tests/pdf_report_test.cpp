// The PDF report beside the .docx: what the program asks to be drawn at the close of a session,
// where it goes, what a failure of either document leaves, and the description made from a log
// on disk (an unreadable line, a void, a missing or stray trace file).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/pdf_report.h"
#include "files/safe_file.h"
#include "files/session_report.h"
#include "program/callbacks.h"
#include "program/log_reading.h"
#include "program/preferences.h"
#include "program/remote_control.h"
#include "program/report.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "sim_bench.h"
#include "stats/stats_output.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// Keeps each description it is asked to draw with the pages it was given; writes bytes that
// stand for a PDF, or fails while `fail` is set.
struct RecordingRenderer final : PdfRenderer {
    struct Drawn {
        PdfReport report;
        std::vector<PdfReadingPage> pages;
    };
    std::vector<Drawn> drawn;
    bool fail = false;
    bool render(const PdfReport& report, PdfPages& pages, const PdfSink& out) override
    {
        Drawn& d = drawn.emplace_back(Drawn{report, {}});
        for (PdfReadingPage page; pages.next(&page);) d.pages.push_back(page);
        return !fail && out("%PDF-1.4 ") && out(report.title);
    }
};

// Every page of a log, as a renderer is given them.
std::vector<PdfReadingPage> pagesOf(const ReportSource& source, int count)
{
    LogPdfPages pages(source, count);
    std::vector<PdfReadingPage> out;
    for (PdfReadingPage page; pages.next(&page);) out.push_back(page);
    return out;
}

constexpr char kDefinitions[] =
    "Session definition\nLOT-42|BRD-7|Acme|PN-100|B|SE50,DIFF100,DIFF90|50,100,90|0,1,1|10,7.5,10|5,4.5,4|0,6,5\n";

struct PdfReportTest : testing::Test {
    test::ProgramBench b;
    Program& p = b.start();
    RecordingRenderer renderer;
    const fs::path docx = p.workDir / "sessions/LOT-42/BRD-7_report.docx";
    const fs::path pdf = p.workDir / "sessions/LOT-42/BRD-7_report.pdf";

    void SetUp() override { p.pdfRenderer = &renderer; }

    struct Logged {
        std::string verdict, imped;
    };
    // A defined session of three coupons, one reading each; left open.
    std::vector<Logged> runDefinedSession()
    {
        const fs::path definitions = p.workDir / "definitions" / "lot.txt";
        std::ofstream(definitions) << kDefinitions;
        b.desktop.fileAnswers = {definitions.string()};
        EXPECT_EQ(defineSession(p), 1);
        EXPECT_EQ(startSession(p), 1);
        std::vector<Logged> logged;
        for (int item = 0; item < 3; ++item) {
            p.ui.setListIndex(PANEL, PANEL_COUPONS, item);
            EXPECT_EQ(loadCoupon(p), 1);
            EXPECT_EQ(logData(p), 1);
            char imped[32];
            std::snprintf(imped, sizeof imped, "%3.3f", p.ui.getDouble(PANEL, PANEL_IMPED));
            logged.push_back({p.state.mask.passMask ? "PASS" : "FAIL", imped});
        }
        return logged;
    }
};

// END SESSION has the PDF drawn from the log: the cover lists every reading with its verdict
// and average, each reading's page holds the rows of its .docx page and the trace of its CSV
// file; the bytes land beside the .docx and REPORT PDF opens them.
TEST_F(PdfReportTest, EndSessionWritesThePdfOfEveryReadingBesideTheDocx)
{
    const std::vector<Logged> logged = runDefinedSession();
    EXPECT_EQ(closeSession(p), 1);

    ASSERT_EQ(renderer.drawn.size(), 1u);
    const PdfReport& r = renderer.drawn[0].report;
    EXPECT_EQ(r.title, "Session report LOT-42, board BRD-7");
    EXPECT_EQ(r.readings, 3);
    EXPECT_EQ(r.passed + r.failed, 3);
    ASSERT_EQ(r.table.size(), 3u);
    EXPECT_EQ(r.pageCount, 3);
    ASSERT_EQ(renderer.drawn[0].pages.size(), 3u);
    const char* coupons[] = {"SE50", "DIFF100", "DIFF90"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(coupons[i]);
        EXPECT_EQ(r.table[i].name, coupons[i]);
        EXPECT_EQ(r.table[i].verdict, logged[i].verdict);
        EXPECT_EQ(r.table[i].average, logged[i].imped);
        const PdfReadingPage& page = renderer.drawn[0].pages[i];
        ASSERT_EQ(page.rows.size(), 11u);
        EXPECT_EQ(page.rows[4].second, coupons[i]);
        EXPECT_EQ(page.rows[5].second.substr(0, logged[i].verdict.size() + 3 + logged[i].imped.size()),
                  logged[i].verdict + " / " + logged[i].imped);
        // The trace is the reading's own CSV file: every point of the record.
        EXPECT_EQ(page.graph.x.size(), static_cast<size_t>(kRecordLength));
        EXPECT_EQ(page.graph.y.size(), page.graph.x.size());
        EXPECT_LT(page.graph.lower, page.graph.upper);
        // The coupon as the results store kept it with the reading.
        ASSERT_TRUE(page.graph.coupon);
        std::string error;
        ReadingFilter f;
        const std::vector<ReadingRow> stored = p.results.store->readings(f, &error);
        ASSERT_EQ(stored.size(), 3u) << error;
        EXPECT_DOUBLE_EQ(page.graph.coupon->start, stored[i].reading.couponStart.value_or(-1));
        EXPECT_DOUBLE_EQ(page.graph.coupon->end, stored[i].reading.couponEnd.value_or(-1));
        EXPECT_LT(page.graph.coupon->start, page.graph.coupon->end);
    }
    EXPECT_EQ(readFile(pdf), "%PDF-1.4 Session report LOT-42, board BRD-7");
    EXPECT_TRUE(fs::is_regular_file(docx));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_VIEWREPORTPDF));
    EXPECT_FALSE(p.ui.isMenuDimmed(MENUBAR_SESSION_REPORTPDF));

    // REPORT opens the .docx as before; REPORT PDF the PDF.
    EXPECT_EQ(showReport(p), 1);
    EXPECT_EQ(showReportPdf(p), 1);
    const auto opened = b.desktop.askedOf(ScriptedDesktop::Kind::OpenDocument);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].text, docx.string());
    EXPECT_EQ(opened[1].text, pdf.string());
}

// The .docx stays byte for byte what it was without a PDF: made again from the log with no
// renderer, it is the same file.
TEST_F(PdfReportTest, TheDocxIsTheSameWithOrWithoutThePdf)
{
    runDefinedSession();
    EXPECT_EQ(closeSession(p), 1);
    const std::string withPdf = readFile(docx);
    ASSERT_FALSE(withPdf.empty());
    const FileFaults none;
    const RemadeReport again = remakeReport(p.workDir / "sessions/LOT-42/BRD-7_log.csv", p.instrument.cal.channels, none);
    ASSERT_EQ(again.result, 1);
    EXPECT_EQ(again.pdfResult, 0);
    EXPECT_EQ(readFile(docx), withPdf);
}

// Each document is written whatever becomes of the other; a failed PDF is reported under its
// own code and leaves nothing under its name.
TEST_F(PdfReportTest, AFailureOfEitherDocumentLeavesTheOther)
{
    struct Case {
        const char* name;
        bool renderFails, docxBlocked;
        const char* message;
        bool docxThere, pdfThere;
    };
    const Case cases[] = {
        {"PDF not drawn", true, false, "> ERROR #2311: Cannot draw the PDF report.\n", true, false},
        {".docx blocked", false, true,
         "> ERROR #2051: Cannot write report. Please verify that the session directory can be written.\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramBench bench;
        Program& q = bench.start();
        RecordingRenderer rec;
        rec.fail = c.renderFails;
        q.pdfRenderer = &rec;
        // Each case in a session folder of its own.
        const std::string dir = std::string("sessions/") + (c.docxBlocked ? "blocked" : "undrawn");
        fs::create_directories(q.workDir / dir);
        std::ofstream(q.workDir / (dir + "/_log.csv"))
            << "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n"
               "\"SN-1\",\"t\",\"PASS\",50,50,49,51,45,55,0,NULL\n";
        std::snprintf(q.state.session.logPath, sizeof q.state.session.logPath, "%s/_log.csv", dir.c_str());
        std::snprintf(q.state.session.reportPath, sizeof q.state.session.reportPath, "%s/_report.docx", dir.c_str());
        // A folder under the .docx's name: its rename into place fails.
        if (c.docxBlocked) fs::create_directories(q.workDir / (dir + "/_report.docx/x"));
        q.ui.setText(PANEL, PANEL_MESSAGE, "");
        saveReport(q);
        const int pdf = savePdfReport(q);
        EXPECT_EQ(pdf, c.pdfThere ? 1 : -1);
        EXPECT_EQ(bench.log(), c.message);
        EXPECT_EQ(fs::is_regular_file(q.workDir / (dir + "/_report.docx")), c.docxThere);
        EXPECT_EQ(fs::exists(q.workDir / (dir + "/_report.pdf")), c.pdfThere);
        // Nothing half-written beside them.
        for (const auto& e : fs::directory_iterator(q.workDir / dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A PDF that cannot be written (a full disk) is reported, and the .docx written before it
// stays; at the close, REPORT shows and REPORT PDF does not.
TEST_F(PdfReportTest, APdfTheDiskRefusesIsReportedAndTheReportStays)
{
    runDefinedSession();
    // The .docx is written first, whole; the disk fills before the PDF's first bytes.
    struct Filling final : PdfRenderer {
        Program& p;
        explicit Filling(Program& q) : p(q) {}
        bool render(const PdfReport&, PdfPages&, const PdfSink& out) override
        {
            p.fileFaults.writeLimit = 0;
            return out("%PDF-1.4");
        }
    } filling(p);
    p.pdfRenderer = &filling;
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    EXPECT_EQ(closeSession(p), 1);
    EXPECT_NE(b.log().find("> ERROR #2313: Cannot write the PDF report. Please verify that the session directory can "
                           "be written.\n"),
              std::string::npos)
        << b.log();
    EXPECT_TRUE(fs::is_regular_file(docx));
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_VIEWREPORT));
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_VIEWREPORTPDF));
    EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_SESSION_REPORTPDF));
}

// From a log on disk: a line that does not read gets its page, a voided reading its reason and
// no place in the yield, a reading whose trace file is missing or lies outside the working
// directory an empty graph.
TEST(PdfReportDescription, UnreadableLinesVoidsAndTraceFilesFromTheLog)
{
    const fs::path root = fs::current_path();
    fs::create_directories(root / "sessions/Q/readings");
    std::ofstream(root / "sessions/Q/readings/_a-0.csv") << "in,Ohm\n90.000,50.000\n90.100,50.500\r\n";
    std::ofstream(root / "outside.csv") << "in,Ohm\n1,2\n";
    std::ofstream(root / "sessions/Q/_log.csv")
        << "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n"
           "\"SN-1\",\"t1\",\"PASS\",50,50,49,51,45,55,1,sessions/Q/readings/_a-0.png\n"
           "not a reading\n"
           "\"SN-2\",\"t2\",\"FAIL\",60,50,59,61,45,55,1,sessions/Q/readings/_gone-1.png\n"
           "\"SN-3\",\"t3\",\"PASS\",51,50,50,52,45,55,1,../outside.png\n"
           "\"SN-4\",\"t4\",\"FAIL\",40,50,39,41,45,55,1,NULL\n";
    std::ofstream(root / "sessions/Q/_voids.csv")
        << "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n\"t9\",6,\"SN-4\",\"t4\",\"probe slipped\"\n";

    int result = 0;
    std::string why;
    const ReportSource source{(root / "sessions/Q/_log.csv").string(), (root / "sessions/Q/_report.docx").string(),
                              root, 4};
    const PdfReport r = describePdfReport(source, PdfPaper::Letter, &result, &why);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(r.paper, PdfPaper::Letter);
    EXPECT_EQ(r.header, "Q4 | " + std::string(r.creator));
    EXPECT_EQ(r.title, "Session report Q");
    EXPECT_EQ(r.firstStamp, "t1");
    EXPECT_EQ(r.lastStamp, "t4");
    EXPECT_EQ(r.readings, 4);
    EXPECT_EQ(r.passed, 2);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.voided, 1);
    EXPECT_EQ(r.unreadable, 1);
    EXPECT_EQ(r.yield, "66.7 %");
    ASSERT_EQ(r.table.size(), 4u);
    EXPECT_EQ(r.table[3].verdict, "VOID");
    EXPECT_EQ(r.table[3].limits, "45.000 / 55.000");

    ASSERT_EQ(r.pageCount, 5);
    const std::vector<PdfReadingPage> pages = pagesOf(source, r.pageCount);
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].graph.x, (std::vector<double>{90.0, 90.1}));
    EXPECT_EQ(pages[0].graph.y, (std::vector<double>{50.0, 50.5}));
    EXPECT_FALSE(pages[1].readable);
    EXPECT_EQ(pages[1].title, "Line 3 of the session log could not be read:");
    EXPECT_EQ(pages[1].line, "not a reading");
    EXPECT_TRUE(pages[2].graph.x.empty());
    EXPECT_NE(pages[2].graph.caption.find("(no trace file)"), std::string::npos);
    EXPECT_TRUE(pages[3].graph.x.empty());
    EXPECT_TRUE(pages[4].voided);
    EXPECT_EQ(pages[4].voidReason, "probe slipped");
    // No more than the description counted, though the log has grown since.
    std::ofstream(root / "sessions/Q/_log.csv", std::ios::app) << "\"SN-5\",\"t5\",\"PASS\",50,50,49,51,45,55,1,NULL\n";
    EXPECT_EQ(pagesOf(source, r.pageCount).size(), 5u);

    // A log that does not open gives nothing to draw.
    const ReportSource gone{(root / "none_log.csv").string(), "", root, 0};
    const PdfReport none = describePdfReport(gone, PdfPaper::A4, &result, &why);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(none.pageCount, 0);
    EXPECT_TRUE(pagesOf(gone, 3).empty());
}

// A line whose value is not a finite number is a line that does not read: its own page, and no
// part of the cover's counts, table or statistics, none of whose figures is then "nan".
TEST(PdfReportDescription, AValueThatIsNotAFiniteNumberIsAnUnreadableLine)
{
    const fs::path root = fs::current_path();
    fs::create_directories(root / "sessions/Q");
    std::ofstream(root / "sessions/Q/_log.csv")
        << "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n"
           "\"SN-1\",\"t1\",\"PASS\",nan,50,49,51,45,55,1,NULL\n"
           "\"SN-2\",\"t2\",\"PASS\",50,50,49,51,45,55,1,NULL\n"
           "\"SN-3\",\"t3\",\"PASS\",-1e300,50,49,51,45,55,1,NULL\n"
           "\"SN-4\",\"t4\",\"PASS\",51,50,inf,51,45,55,1,NULL\n"
           "\"SN-5\",\"t5\",\"PASS\",52,50,49,51,45,55,1,NULL\n";
    int result = 0;
    std::string why;
    const ReportSource source{(root / "sessions/Q/_log.csv").string(), "", root, 4};
    const PdfReport r = describePdfReport(source, PdfPaper::A4, &result, &why);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(r.readings, 2);
    EXPECT_EQ(r.passed, 2);
    EXPECT_EQ(r.unreadable, 3);
    ASSERT_EQ(r.classes.size(), 1u);
    EXPECT_EQ(r.classes[0].summary.count, 2);
    std::string shown = r.yield;
    for (const PdfCoverRow& row : r.table) shown += row.average + row.minimum + row.maximum + row.limits;
    for (const std::string& figure : statsRow(r.classes[0])) shown += figure;
    EXPECT_EQ(shown.find("nan"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("inf"), std::string::npos) << shown;
    const std::vector<PdfReadingPage> pages = pagesOf(source, r.pageCount);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].title, "Line 2 of the session log could not be read:");
}

// report_paper picks the PDF's paper; without it the locale decides; a bad value is refused
// with its line, as every preference.
TEST(PdfReportPaper, ThePreferenceSetsThePaperOrIsRefused)
{
    struct Case {
        const char* text;
        int result;
        PdfPaper paper;
    };
    const Case cases[] = {
        {"", 1, PdfPaper::Locale},
        {"report_paper = a4\n", 1, PdfPaper::A4},
        {"report_paper = Letter\n", 1, PdfPaper::Letter},
        {"fail_beep = on\nreport_paper = legal\n", -1, PdfPaper::Locale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::ProgramBench b;
        test::loadPanels(b.p);
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        std::ofstream(b.p.workDir / "kelvaro.ini", std::ios::binary) << c.text;
        EXPECT_EQ(loadPreferences(b.p), c.result);
        EXPECT_EQ(b.p.state.prefs.reportPaper, c.paper);
        EXPECT_EQ(reportPaperIn(b.p.workDir), c.paper);
        if (c.result == -1) {
            EXPECT_EQ(b.log(), "> ERROR #2271: kelvaro.ini not used, line 2: report_paper must be a4 or letter.\n");
        }
    }
}

// SESS:PDF? answers the PDF of the last session closed; before any, it says there is none.
// SESS:REPORT makes the PDF again beside the .docx.
TEST_F(PdfReportTest, TheSocketAnswersThePdfsPath)
{
    registerCallbacks(p);
    RemoteControl remote{p, b.desktop, "simulated"};
    const auto ask = [&](const std::string& line) {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        remote.serve();
        // A report is answered once its thread has written it.
        remote.waitForReport();
        remote.serve();
        return answer.value_or("<no answer>");
    };
    EXPECT_EQ(ask("SESS:PDF?"), "ERR 2314 No PDF report has been written.");
    runDefinedSession();
    EXPECT_EQ(ask("SESS:END"), docx.string());
    EXPECT_EQ(ask("SESS:PDF?"), pdf.string());
    EXPECT_EQ(ask("sess:pdf?"), pdf.string());
    EXPECT_EQ(ask("SESS:PDF"), "ERR -113 Undefined header");
    ASSERT_TRUE(fs::remove(pdf));
    EXPECT_EQ(ask("SESS:REPORT sessions/LOT-42/BRD-7_log.csv"), docx.string());
    EXPECT_EQ(ask("SESS:PDF?"), pdf.string());
    EXPECT_EQ(renderer.drawn.size(), 2u);
    remote.shutDown();
}

TEST(PdfReportDescription, ThePdfIsNamedAfterTheDocx)
{
    EXPECT_EQ(pdfReportPath("sessions/S/B_report.docx"), "sessions/S/B_report.pdf");
    EXPECT_EQ(pdfReportPath("sessions/S/_report.docx"), "sessions/S/_report.pdf");
}

}  // namespace
}  // namespace kelvaro
