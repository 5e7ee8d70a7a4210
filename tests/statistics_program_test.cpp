// Statistics as the running program gives them: STAT? of the running session, by class or of one
// label, the same figures as kelvaro-results stats of the same readings; a void leaves its reading
// out; the statistics window is told of each change.
#include <gtest/gtest.h>

#include <sstream>

#include "program/remote_control.h"
#include "program/statistics.h"
#include "sim_bench.h"
#include "session/session_statistics.h"
#include "stats/stats_output.h"
#include "store/results_tool.h"
#include "files/pdf_report.h"
#include "files/session_report.h"

namespace kelvaro {
namespace {

struct CountingView final : StatisticsView {
    int opened = 0, changed = 0;
    void open() override { ++opened; }
    void readingsChanged() override { ++changed; }
};

struct StatisticsProgramTest : test::OperatedBench {
    CountingView view;
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
        p.statisticsView = &view;
    }
    void TearDown() override
    {
        remote.shutDown();
        OperatedBench::TearDown();
    }
    std::string ask(const std::string& line)
    {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        remote.serve();
        // A report is answered once its thread has written it.
        remote.waitForReport();
        remote.serve();
        return answer.value_or("<no answer>");
    }
    // A defined session of two differential coupon classes.
    void startSession()
    {
        p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
        p.ui.setText(SESSION, SESSION_ID, "LOT42");
        p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
        for (const auto& [label, spec, first] : {std::tuple{"DIFF100", 100.0, SESSION_COUPON1},
                                                 std::tuple{"DIFF95", 95.0, SESSION_COUPON2}}) {
            p.ui.setText(SESSION, first, label);
            p.ui.setDouble(SESSION, first + 1, spec);
            p.ui.setDouble(SESSION, first + 2, 10);
            p.ui.setInt(SESSION, first + 3, 1);
        }
        p.ui.commit(SESSION, SESSION_START);
        ASSERT_EQ(p.state.session.active, SessionKind::Defined);
    }
    void logCoupon(const char* label)
    {
        ASSERT_EQ(ask(std::string("SESS:COUPON ") + label), "OK");
        tick();
        p.ui.commit(PANEL, PANEL_LOGDATA);
    }
};

TEST_F(StatisticsProgramTest, StatGivesTheSessionsClassesAsTheToolDoes)
{
    EXPECT_EQ(ask("STAT?"), "ERR 2315 No session has been stored in the results store yet.");
    EXPECT_EQ(ask("STAT"), "ERR -113 Undefined header");
    startSession();
    EXPECT_EQ(view.changed, 1);   // the session started
    EXPECT_EQ(ask("STAT?"), "{\"classes\":[]}");
    for (const char* label : {"DIFF100", "DIFF95", "DIFF100", "DIFF95", "DIFF100"}) logCoupon(label);
    EXPECT_EQ(view.changed, 6);

    const std::string all = ask("STAT?");
    EXPECT_EQ(all.find("{\"classes\":[{\"class\":\"DIFF100 100 Ohm DIFF\",\"label\":\"DIFF100\",\"nominal\":100,"
                       "\"mode\":\"DIFF\",\"lower\":90,\"upper\":110,\"count\":3,\"passed\":3,"),
              0u)
        << all;
    EXPECT_NE(all.find("{\"class\":\"DIFF95 95 Ohm DIFF\",\"label\":\"DIFF95\",\"nominal\":95,\"mode\":\"DIFF\","
                       "\"lower\":85.5,\"upper\":104.5,\"count\":2,"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("null"), std::string::npos) << all;   // every figure there with 2 and 3 readings
    const std::string one = ask("stat? DIFF95");
    EXPECT_EQ(one.find("{\"classes\":[{\"class\":\"DIFF95 95 Ohm DIFF\""), 0u) << one;
    EXPECT_EQ(one.find("DIFF100"), std::string::npos) << one;

    // The tool reads the same store to the same figures, byte for byte.
    std::ostringstream out, err;
    ASSERT_EQ(runResultsTool({"--dir", p.workDir.string(), "stats", "--session", "LOT42", "--format", "json"}, out, err), 0)
        << err.str();
    EXPECT_EQ(out.str(), all + "\n");

    // A voided reading leaves the figures.
    b.desktop.reasonAnswers = {std::string("probe slipped")};
    p.ui.menuSelected(MENUBAR_SESSION_VOID);
    EXPECT_EQ(view.changed, 7);
    const std::string afterVoid = ask("STAT? DIFF100");
    EXPECT_NE(afterVoid.find("\"count\":2,"), std::string::npos) << afterVoid;

    // After the session ends, STAT? still answers for it. With report_statistics on, the .docx
    // ends with the statistics page, also when SESS:REPORT makes it again.
    p.state.prefs.reportStatistics = true;
    const std::string docx = ask("SESS:END");
    EXPECT_EQ(ask("STAT? DIFF100"), afterVoid);
    const std::string log = p.state.session.logPath;
    for (int made = 0; made < 2; ++made) {
        SCOPED_TRACE(made ? "SESS:REPORT" : "SESS:END");
        const std::string document = test::unzip(docx)["word/document.xml"];
        EXPECT_NE(document.find(">Statistics<"), std::string::npos);
        EXPECT_NE(document.find("DIFF95 95 Ω DIFF"), std::string::npos);
        std::filesystem::remove(docx);
        if (!made) {
            EXPECT_EQ(ask("SESS:REPORT " + log), docx);
        }
    }
}

// One session's figures by every road: STAT? and the window read the store through the
// program, kelvaro-results reads the store, both reports read the log; all make the classes with
// the one function, of the same values.
TEST_F(StatisticsProgramTest, EveryRoadGivesOneSessionsFigures)
{
    startSession();
    for (const char* label : {"DIFF100", "DIFF95", "DIFF100", "DIFF95", "DIFF100", "DIFF100"}) logCoupon(label);
    b.desktop.reasonAnswers = {std::string("probe slipped")};
    p.ui.menuSelected(MENUBAR_SESSION_VOID);
    const std::string stat = ask("STAT?");
    ASSERT_EQ(stat.find("{\"classes\":[{"), 0u) << stat;

    // The window's road: the program's readings.
    ResultsReadings program(p.results);
    std::string error;
    const auto windowClasses = sessionStatistics(program, *sessionFilter(p.results), {}, &error);
    ASSERT_TRUE(windowClasses) << error;
    EXPECT_EQ(statsJson(*windowClasses, false), stat);

    std::ostringstream out, err;
    ASSERT_EQ(runResultsTool({"--dir", p.workDir.string(), "stats", "--session", "LOT42", "--format", "json"}, out, err), 0)
        << err.str();
    EXPECT_EQ(out.str(), stat + "\n");

    // The reports' road: the log, its void left out.
    const std::string log = (p.workDir / p.state.session.logPath).string();
    LogReadings logged(log);
    const auto logClasses = sessionStatistics(logged, {}, {}, &error);
    ASSERT_TRUE(logClasses) << error;
    EXPECT_EQ(statsJson(*logClasses, false), stat);
    int result = 0;
    std::string why;
    const PdfReport pdf = describePdfReport({log, "", p.workDir, 2}, PdfPaper::A4, &result, &why);
    ASSERT_EQ(result, 1) << why;
    EXPECT_EQ(statsJson(pdf.classes, false), stat);

    // The .docx's statistics page holds every figure of each class.
    p.state.prefs.reportStatistics = true;
    const std::string docx = ask("SESS:END");
    const std::string document = test::unzip(docx)["word/document.xml"];
    for (const ClassStats& c : *windowClasses)
        for (const std::string& cell : statsRow(c, "\u03A9")) EXPECT_NE(document.find(">" + cell + "<"), std::string::npos) << cell;
}

TEST_F(StatisticsProgramTest, WithoutAStoreStatSaysWhy)
{
    startSession();
    p.results.store.reset();
    EXPECT_EQ(ask("STAT?"), "ERR 2316 Results store: the results store is not open");
}

}  // namespace
}  // namespace kelvaro
