// Who measured, and what changed: the "Operator" badge (scanned or typed, checked as the serial
// is, kept between runs, asked for at a run's first LOG, required when the preference says so,
// set and read over the socket) going with every reading to the store; and the audit trail of a
// session's changes to what readings depend on.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/version.h"
#include "files/pdf_report.h"
#include "files/safe_file.h"
#include "files/session_report.h"
#include "program/remote_control.h"
#include "program/results.h"
#include "sim_bench.h"
#include "store/results_store.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

using test::lines;
using test::readFile;

struct OperatorTest : test::OperatedBench {
    SessionState& s = p.state.session;

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
    }
    // A badge scanned into "Operator": the code, then its Enter, which commits the field.
    void scanBadge(const std::string& badge)
    {
        p.ui.setText(PANEL, PANEL_OPERATOR, badge);
        p.ui.commit(PANEL, PANEL_OPERATOR);
    }
    std::unique_ptr<ResultsStore> reopen()
    {
        EXPECT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
        std::string error;
        auto store = ResultsStore::open(p.workDir / kResultsFile, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    std::vector<std::optional<std::string>> operatorsStored()
    {
        std::string error;
        std::vector<std::optional<std::string>> out;
        for (const ReadingRow& r : reopen()->readings({}, &error)) out.push_back(r.reading.operatorBadge);
        return out;
    }
    size_t logLines() { return lines(readFile(p.workDir / s.logPath)).size(); }
    size_t textPopups() { return b.desktop.askedOf(ScriptedDesktop::Kind::Text).size(); }
};

TEST_F(OperatorTest, ABadgeScannedGoesWithEveryReadingAndIsKeptForTheNextRun)
{
    scanBadge("  OP-17 ");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_OPERATOR), "OP-17");
    EXPECT_NE(readFile(p.workDir / "kelvaro.ini").find("operator = OP-17"), std::string::npos);

    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(s.active, SessionKind::Quick);
    scan("SN-1");
    scanBadge("OP-18");   // the next shift
    tick();
    scan("SN-2");
    EXPECT_EQ(textPopups(), 0u);   // a badge given: nothing asked
    EXPECT_EQ(operatorsStored(), (std::vector<std::optional<std::string>>{"OP-17", "OP-18"}));

    // The next start in this directory shows the badge kept.
    test::ProgramBench next;
    next.start();
    ASSERT_EQ(next.result, 1);
    EXPECT_EQ(next.p.ui.getText(PANEL, PANEL_OPERATOR), "OP-18");
    EXPECT_EQ(next.p.state.prefs.operatorBadge, "OP-18");
}

// A badge the serial's checks refuse leaves none in force: the field is emptied and says why,
// the message log names the fault, and none is kept for the next run.
TEST_F(OperatorTest, ARefusedBadgeLeavesNoneAndSaysWhy)
{
    const std::tuple<std::string, const char*, const char*> cases[] = {
        {"OP\t7", "Operator must not contain a line break or another control character.",
         "Refused (a control character): scan again"},
        {"OP \"7\"", "Operator must not contain a double quote.", "Refused (a double quote): scan again"},
        {"=1+2", "Operator must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.",
         "Refused (begins with = or @): scan again"},
        {std::string(64, 'B'), "Operator is too long: at most 63 characters.", "Refused (over 63 characters): scan again"},
    };
    for (const auto& [badge, message, hint] : cases) {
        SCOPED_TRACE(badge);
        scanBadge("OP-1");
        const int beeps = b.desktop.beeps;
        scanBadge(badge);
        EXPECT_EQ(p.ui.getText(PANEL, PANEL_OPERATOR), "");
        EXPECT_EQ(p.ui.hint(PANEL, PANEL_OPERATOR), hint);
        EXPECT_EQ(p.state.prefs.operatorBadge, "");
        EXPECT_NE(b.log().find(std::string("ERROR #2124: ") + message), std::string::npos) << b.log();
        EXPECT_EQ(b.desktop.beeps, beeps + 1);
        EXPECT_NE(readFile(p.workDir / "kelvaro.ini").find("operator = \n"), std::string::npos);
    }
    scanBadge("OP-2");
    EXPECT_EQ(p.ui.hint(PANEL, PANEL_OPERATOR), "");
}

// With no badge, the run's first LOG asks for one, once: the badge typed goes with the reading
// and is kept; a LOG after it is not asked again.
TEST_F(OperatorTest, TheFirstLogOfARunAsksOnceForTheBadge)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    b.desktop.textAnswers = {std::string("OP-5")};
    scan("SN-1");
    ASSERT_EQ(textPopups(), 1u);
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Text)[0].title, "Operator");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_OPERATOR), "OP-5");
    scanBadge("");   // taken off the field: the run has asked already
    tick();
    scan("SN-2");
    EXPECT_EQ(textPopups(), 1u);
    EXPECT_EQ(operatorsStored(), (std::vector<std::optional<std::string>>{"OP-5", std::nullopt}));
}

// With operator_required on, LOG is refused until a badge is given, in the window (asked once,
// cancelled) and over the socket (never asked: no one stands at the bench for it).
TEST_F(OperatorTest, WithTheBadgeRequiredLogIsRefusedUntilOneIsGiven)
{
    p.state.prefs.operatorRequired = true;
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    const size_t header = logLines();
    b.desktop.textAnswers = {std::nullopt};
    for (int i = 0; i < 2; ++i) {
        scan("SN-1");
        EXPECT_EQ(logLines(), header);
        EXPECT_EQ(s.readingCount, 0);
    }
    EXPECT_EQ(textPopups(), 1u);
    EXPECT_NE(b.log().find("ERROR #2125: No operator given: scan or type your badge in Operator, then LOG again. "
                           "Nothing logged."),
              std::string::npos)
        << b.log();

    RemoteControl remote{p, b.desktop, "simulated"};
    const auto ask = [&](const std::string& line) {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        for (int n = 0; !answer && n < 4; ++n) {
            remote.serve();
            if (!answer) tick();
        }
        return answer.value_or("<no answer>");
    };
    EXPECT_EQ(ask("SYST:OPER?"), "\"\"");
    EXPECT_EQ(ask("LOG"),
              "ERR 2125 No operator given: scan or type your badge in Operator, then LOG again. Nothing logged.");
    EXPECT_EQ(ask("SYST:OPER \"=cmd\""),
              "ERR 2124 Operator must not begin with \"=\" or \"@\": a spreadsheet would run it as a formula.");
    EXPECT_EQ(ask("system:operator \"OP 9\""), "OK");
    EXPECT_EQ(p.ui.getText(PANEL, PANEL_OPERATOR), "OP 9");
    EXPECT_EQ(ask("SYST:OPER?"), "\"OP 9\"");
    EXPECT_TRUE(ask("LOG").starts_with("\"SN-1\",")) ;
    EXPECT_EQ(textPopups(), 1u);
    EXPECT_EQ(operatorsStored(), (std::vector<std::optional<std::string>>{"OP 9"}));
    remote.shutDown();
}

// A session's changes to what readings depend on are each one record, with the operator and
// the session; an edit that leaves a value as it was makes none, nor does a change outside a
// session.
TEST_F(OperatorTest, TheAuditTrailHoldsExactlyASessionsChanges)
{
    scanBadge("OP-3");
    const auto enter = [&](int control, double value) {
        p.ui.setDouble(PANEL, control, value);
        p.ui.commit(PANEL, control);
    };
    enter(PANEL_LIMITMAX, 111.0);   // no session yet
    const std::string saved = (p.workDir / "settings" / "bench.ini").string();
    b.desktop.fileAnswers = {saved};
    p.ui.menuSelected(MENUBAR_FILE_SAVESETTINGS);
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    ASSERT_EQ(s.active, SessionKind::Quick);
    const std::string session = p.results.sessionUuid;
    enter(PANEL_LIMITMAX, 112.5);
    enter(PANEL_LIMITMAX, 112.5);   // the same again
    enter(PANEL_DIEL, p.ui.getDouble(PANEL, PANEL_DIEL));
    p.ui.menuSelected(MENUBAR_CHANNEL_CH1);
    const std::string averaging = std::to_string(static_cast<int>(p.ui.getDouble(PANEL, PANEL_AVERAGING)));
    enter(PANEL_AVERAGING, 4);
    p.ui.menuSelected(MENUBAR_CHANNEL_CH1);   // already checked
    // A settings file loaded: a record of its own, then one for each value it changed back (the
    // file holds no averaging).
    b.desktop.fileAnswers = {saved};
    p.ui.menuSelected(MENUBAR_FILE_LOADSETTINGS);
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    ASSERT_EQ(s.active, SessionKind::None);
    enter(PANEL_LIMITMIN, 95.0);   // after it

    std::string error;
    const std::vector<StoredAudit> audits = reopen()->audits(&error);
    ASSERT_EQ(error, "");
    std::vector<std::tuple<std::string, std::string, std::string>> changes;
    for (const StoredAudit& a : audits) {
        changes.emplace_back(a.what, a.oldValue, a.newValue);
        EXPECT_EQ(a.operatorBadge, "OP-3");
        EXPECT_EQ(a.sessionUuid, session);
        EXPECT_FALSE(a.timeIso.empty());
    }
    using C = std::tuple<std::string, std::string, std::string>;
    // The channel to single-ended halves the limits, as the menu item does: those are changes too.
    EXPECT_EQ(changes, (std::vector<C>{C{"Upper limit", "111.000", "112.500"}, C{"Lower limit", "90.000", "45.000"},
                                       C{"Upper limit", "112.500", "56.250"}, C{"Channel", "DIFF", "CH1"},
                                       C{"Averaging", averaging, "4"}, C{"Settings file loaded", "", "bench.ini"},
                                       C{"Lower limit", "45.000", "90.000"}, C{"Upper limit", "56.250", "111.000"},
                                       C{"Channel", "CH1", "DIFF"}}));
}

// A defined session's coupon picks (by hand, and after each LOG) set the limits and channel their
// definitions hold: none is a change of what readings depend on. An edit of the limits is one.
TEST_F(OperatorTest, ACouponPickedInADefinedSessionIsNoChange)
{
    scanBadge("OP-4");
    p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
    p.ui.setText(SESSION, SESSION_ID, "LOT42");
    p.ui.setText(SESSION, SESSION_BOARD, "BOARD7");
    const std::tuple<const char*, double, int> coupons[] = {{"DIFF100", 100, 1}, {"SE50", 50, 0}};
    for (int i = 0; i < 2; ++i) {
        const auto& [label, spec, diff] = coupons[i];
        const int row = SESSION_COUPON1 + 6 * i;
        p.ui.setText(SESSION, row, label);
        p.ui.setDouble(SESSION, row + 1, spec);
        p.ui.setDouble(SESSION, row + 2, 10);
        p.ui.setInt(SESSION, row + 3, diff);
    }
    p.ui.commit(SESSION, SESSION_START);
    ASSERT_EQ(s.active, SessionKind::Defined);
    tick();
    p.ui.commit(PANEL, PANEL_LOGDATA);   // logs DIFF100, then SE50 is picked
    ASSERT_EQ(s.readingCount, 1);
    p.ui.setListIndex(PANEL, PANEL_COUPONS, 0);
    p.ui.commit(PANEL, PANEL_COUPONS);   // DIFF100 again, by hand
    p.ui.setDouble(PANEL, PANEL_LIMITMIN, 91.0);
    p.ui.commit(PANEL, PANEL_LIMITMIN);

    std::string error;
    const std::vector<StoredAudit> audits = reopen()->audits(&error);
    ASSERT_EQ(audits.size(), 1u) << error;
    EXPECT_EQ(audits[0].what, "Lower limit");
    EXPECT_EQ(audits[0].oldValue, "90.000");
    EXPECT_EQ(audits[0].newValue, "91.000");
}

// Keeps the readings' pages of the PDF it is asked to draw.
struct PagesKept final : PdfRenderer {
    std::vector<PdfReadingPage> pages;
    bool render(const PdfReport&, PdfPages& given, const PdfSink& out) override
    {
        for (PdfReadingPage page; given.next(&page);) pages.push_back(page);
        return out("%PDF-1.4 ");
    }
};

// How many times `what` stands in `text`.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Every page of a session's report names the operator, the instrument, the program and the
// calibration and verification in force, after the table's rows; the report made again from
// the log and the store is the same document. A session with no operator given (and no
// verification) has pages as they always were.
TEST_F(OperatorTest, EachPageOfTheReportNamesWhoMeasuredAndAPageWithNoneStaysAsItWas)
{
    PagesKept pdf;
    p.pdfRenderer = &pdf;
    int minute = 10;
    const auto session = [&](const std::string& badge) {
        b.clock.setDateTime({2026, 12, 14, 9, minute++, 0, 60});   // a quick session of its own name
        scanBadge(badge);
        p.ui.commit(PANEL, PANEL_QUICKSESSION);
        for (const char* serial : {"SN-1", "SN-2"}) {
            tick();
            scan(serial);
        }
        const std::string log = s.logPath;
        p.ui.commit(PANEL, PANEL_ENDSESSION);
        const std::string report = (p.workDir / s.reportPath).string();
        return std::pair{log, test::unzip(report).at("word/document.xml")};
    };
    const auto [log, pages] = session("OP-17");
    EXPECT_EQ(count(pages, ">Operator:<"), 2u);
    EXPECT_EQ(count(pages, ">OP-17<"), 2u);
    EXPECT_EQ(count(pages, ">Q4 / simulated<") + count(pages, ">Q4<"), 2u) << pages;
    EXPECT_EQ(count(pages, std::string(">Kelvaro ") + KELVARO_VERSION + "<"), 2u);
    EXPECT_EQ(count(pages, ">Calibration:<"), 2u);
    EXPECT_EQ(count(pages, ">Verification:<"), 2u);
    // The rows come after the table's others, before the sign-off table.
    EXPECT_LT(pages.find(">Timestamp:<"), pages.find(">Operator:<"));
    EXPECT_LT(pages.find(">Verification:<"), pages.find(">Completed by:<"));
    // The PDF's pages: the short rows in the table, the ids and times under it.
    ASSERT_EQ(pdf.pages.size(), 2u);
    for (const PdfReadingPage& page : pdf.pages) {
        ASSERT_GE(page.rows.size(), 3u);
        EXPECT_EQ(page.rows[page.rows.size() - 3], (std::pair<std::string, std::string>{"Operator:", "OP-17"}));
        EXPECT_EQ(page.rows.back().first, "Program:");
        // The calibration in force at start-up, internal; no verification yet.
        ASSERT_EQ(page.notes.size(), 2u);
        EXPECT_TRUE(page.notes[0].starts_with("Calibration: ")) << page.notes[0];
        EXPECT_NE(page.notes[0].find(", internal, "), std::string::npos) << page.notes[0];
        EXPECT_EQ(page.notes[1], "Verification: [none]");
    }
    pdf.pages.clear();

    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    const std::filesystem::path reportPath = p.workDir / s.reportPath;
    std::filesystem::remove(reportPath);
    FileFaults none;
    const RemadeReport made = remakeReport(p.workDir / log, 0, none, nullptr, {}, couponLookup(*p.results.store, log));
    ASSERT_EQ(made.result, 1) << made.error;
    EXPECT_EQ(test::unzip(reportPath).at("word/document.xml"), pages);

    const auto [plainLog, plain] = session("");
    EXPECT_EQ(count(plain, "Operator:"), 0u);
    EXPECT_EQ(count(plain, "Verification:"), 0u);
    ASSERT_EQ(pdf.pages.size(), 2u);
    for (const PdfReadingPage& page : pdf.pages) {
        EXPECT_NE(page.rows.back().first, "Program:");
        EXPECT_TRUE(page.notes.empty());
    }
    // As the report of the log alone, which knows nothing of operators.
    const std::filesystem::path plainReport = p.workDir / s.reportPath;
    std::filesystem::remove(plainReport);
    ASSERT_EQ(remakeReport(p.workDir / plainLog, 0, none).result, 1);
    EXPECT_EQ(test::unzip(plainReport).at("word/document.xml"), plain);
}

}  // namespace
}  // namespace kelvaro
