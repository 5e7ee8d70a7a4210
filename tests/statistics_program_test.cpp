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

// Under the rule bands with U 0.5 Ohm a coupon 0.3 Ohm inside its upper limit reads CONDITIONAL
// PASS, and is one everywhere: the log line names the band, the store keeps the rule, U, place
// and margin, STAT? and the tool count the band apart, the tool's filter finds it, and the
// report's page states the place, the rule, U and what it means for false acceptance.
TEST_F(StatisticsProgramTest, AConditionalPassIsOneInTheLogStoreStatisticsAndReport)
{
    p.state.prefs.decisionRule = DecisionRule::Bands;
    p.state.prefs.uncertainty = 0.5;
    p.state.prefs.uncertaintyUnit = UncertaintyUnit::Ohm;
    startSession();
    ASSERT_EQ(ask("CONF:AVG 32"), "OK");   // the noise well under the 0.3 Ohm to the limit
    // Each judged, and its band checked, before LOG moves on to the next coupon.
    for (const auto& [fixture, band] : {std::pair{sim::Fixture::CouponDifferentialNearLimit, Band::ConditionalPass},
                                        std::pair{sim::Fixture::CouponDifferential, Band::Pass}}) {
        b.instrument.setFixture(fixture);
        ASSERT_EQ(ask("SESS:COUPON DIFF100"), "OK");
        tick();
        ASSERT_EQ(p.displayed.latest().judgement.band, band);
        p.ui.commit(PANEL, PANEL_LOGDATA);
    }

    const std::vector<std::string> lines = test::lines(test::readFile(p.workDir / p.state.session.logPath));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(",\"CONDITIONAL PASS\","), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",\"PASS\","), std::string::npos) << lines[2];

    const std::string stat = ask("STAT?");
    EXPECT_NE(stat.find("\"count\":2,\"passed\":2,"), std::string::npos) << stat;
    EXPECT_NE(stat.find(",\"conditional_pass\":1,\"conditional_fail\":0,\"left_out\":0}]}"), std::string::npos) << stat;

    std::ostringstream out, err;
    ASSERT_EQ(runResultsTool({"--dir", p.workDir.string(), "readings", "--verdict", "CONDITIONAL PASS", "--format",
                              "json"},
                             out, err),
              0)
        << err.str();
    const std::string listed = out.str();
    EXPECT_EQ(test::lines(listed).size(), 3u) << listed;   // one reading between the brackets
    EXPECT_NE(listed.find("\"verdict\":\"CONDITIONAL PASS\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"validity\":\"VALID\",\"reason\":\"CONDITIONAL PASS at "), std::string::npos) << listed;
    EXPECT_NE(listed.find(",\"samples_outside\":0,\"decision_rule\":\"bands\",\"uncertainty\":0.5}"), std::string::npos)
        << listed;
    std::ostringstream table, tableErr;
    EXPECT_EQ(runResultsTool({"--dir", p.workDir.string(), "stats", "--session", "LOT42"}, table, tableErr), 0);
    EXPECT_NE(table.str().find("Cond. PASS  Cond. FAIL  Left out\n"), std::string::npos) << table.str();

    const std::string docx = ask("SESS:END");
    const std::string document = test::unzip(docx)["word/document.xml"];
    EXPECT_NE(document.find("CONDITIONAL PASS / "), std::string::npos);
    EXPECT_NE(document.find(">Worst Place:<"), std::string::npos);
    EXPECT_NE(document.find(" of the coupon ("), std::string::npos);
    EXPECT_NE(document.find(">bands / 0.500<"), std::string::npos);
    EXPECT_NE(document.find("CONDITIONAL PASS inside by less than U, up to 50 %"), std::string::npos);
    // The PASS's page says which rule it was judged under too.
    const size_t second = document.find("PASS / ", document.find("CONDITIONAL PASS / ") + 20);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(document.find(">bands / 0.500<", second), std::string::npos);
}

TEST_F(StatisticsProgramTest, WithoutAStoreStatSaysWhy)
{
    startSession();
    p.results.store.reset();
    EXPECT_EQ(ask("STAT?"), "ERR 2316 Results store: the results store is not open");
}

}  // namespace
}  // namespace kelvaro
