// The session log's lines written and read back for the report, and the texts and pictures the
// document takes, in memory or from their files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/quoted_text.h"
#include "files/docx.h"
#include "files/safe_file.h"
#include "files/session_log.h"
#include "files/session_report.h"
#include "test_support.h"

namespace kelvaro {
namespace {

constexpr char kDefinedLine[] =
    "\"LOT-42 \",\"BRD-7 \",\"Acme \",\"PN-100 \",\"B \",\"DIFF100\",\"2026/DEC/14 09:05:07\",\"PASS\",99.814,100.000,"
    "99.175,100.331,92.500,107.500,1,4.5,6.0,sessions/LOT-42/readings/BRD-7_20261214_090507-1.png";
constexpr char kQuickLine[] =
    "\"[none]\",\"2026/DEC/14 09:05:07\",\"FAIL\",49.5,50.000,48.1,51.25,45.000,55.000,0,"
    "sessions/20261214_090507/readings/_20261214_090507-0.png";

TEST(ReportLog, LinesReadInTheLayoutOfTheirSessionKind)
{
    ReportReading d;
    ASSERT_TRUE(parseReportLine(kDefinedLine, true, &d));
    EXPECT_EQ(d.sessionId, "LOT-42 ");   // the space written inside the quotes stays
    EXPECT_EQ(d.part, "PN-100 ");
    EXPECT_EQ(d.coupon, "DIFF100");
    EXPECT_EQ(d.timestamp, "2026/DEC/14 09:05:07");
    EXPECT_EQ(d.verdict, "PASS");
    EXPECT_DOUBLE_EQ(d.zReading, 99.814);
    EXPECT_DOUBLE_EQ(d.upper, 107.5);
    EXPECT_EQ(d.isDiff, 1);
    EXPECT_DOUBLE_EQ(d.trace, 4.5);
    EXPECT_DOUBLE_EQ(d.space, 6.0);
    EXPECT_EQ(d.imagePath, "sessions/LOT-42/readings/BRD-7_20261214_090507-1.png");

    ReportReading q;
    ASSERT_TRUE(parseReportLine(kQuickLine, false, &q));
    EXPECT_EQ(q.serial, "[none]");
    EXPECT_EQ(q.verdict, "FAIL");
    EXPECT_DOUBLE_EQ(q.zMax, 51.25);
    EXPECT_EQ(q.isDiff, 0);
    EXPECT_EQ(q.trace, 0.0);
    EXPECT_EQ(q.space, 0.0);

    // The path is the last field, to the end of the line: a session ID may hold a space.
    ASSERT_TRUE(parseReportLine("\"SN 1\",\"t\",\"PASS\",1,2,3,4,5,6,1,sessions/Lot 42/readings/_t-0.png", false, &q));
    EXPECT_EQ(q.imagePath, "sessions/Lot 42/readings/_t-0.png");
    EXPECT_EQ(q.serial, "SN 1");
}

TEST(ReportLog, EachKindWritesItsLineAndReadsItBack)
{
    const ReportReading defined{.sessionId = "LOT-42", .boardId = "BRD-7", .customer = "Acme", .part = "PN-100",
                                .revision = "B", .coupon = "DIFF100", .serial = "", .timestamp = "2026/DEC/14 09:05:07",
                                .verdict = "PASS", .zReading = 99.8144, .zSpec = 100.0, .zMin = 99.1751,
                                .zMax = 100.3309, .lower = 92.5, .upper = 107.5, .isDiff = 1, .trace = 4.5,
                                .space = 6.04, .imagePath = "sessions/LOT-42/readings/BRD-7_20261214_090507-1.png"};
    EXPECT_EQ(formatLogLine(defined, true), std::string(kDefinedLine) + "\n");

    // A quick session's reading has no session texts, coupon, trace or space.
    ReportReading r{.sessionId = "", .boardId = "", .customer = "", .part = "", .revision = "", .coupon = "",
                    .serial = "[none]", .timestamp = "2026/DEC/14 09:05:07", .verdict = "FAIL", .zReading = 49.5,
                    .zSpec = 50.0, .zMin = 48.1, .zMax = 51.25, .lower = 45.0, .upper = 55.0, .isDiff = 0,
                    .trace = 0.0, .space = 0.0, .imagePath = "sessions/20261214_090507/readings/_20261214_090507-0.png"};
    const std::optional<std::string> quick = formatLogLine(r, false);
    ASSERT_TRUE(quick);
    ReportReading back;
    ASSERT_TRUE(parseReportLine(std::string_view(*quick).substr(0, quick->size() - 1), false, &back));
    EXPECT_EQ(back.serial, "[none]");
    EXPECT_EQ(back.zMax, 51.25);
    EXPECT_EQ(back.imagePath, r.imagePath);

    // A line longer than a log line may be is not written at all.
    r.imagePath.assign(kMaxLogLine, 'x');
    EXPECT_FALSE(formatLogLine(r, false));
}

// A text a spreadsheet would run as a formula (the log, the voids file and the tools' CSV are
// opened in one) is led by a single quote in every cell; reading the log takes the text back as
// typed, so the report and the store show it so. Ordinary texts stay byte for byte.
TEST(SpreadsheetCells, FormulaTextsAreLedByAQuoteAndReadBackAsTyped)
{
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"+SN-1", "'+SN-1"},
        {"-7", "'-7"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"'=x", "''=x"},   // the quotes typed are kept: one more is added
        {"SN-0012", "SN-0012"},
        {"A=B", "A=B"},
        {"'quoted'", "'quoted'"},
        {"'", "'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(spreadsheetCell(c.text), c.cell);
        EXPECT_EQ(spreadsheetText(c.cell), c.text);
    }
    EXPECT_EQ(csvQuoted("=1+2,3"), "\"'=1+2,3\"");
    EXPECT_EQ(csvQuoted("-DIFF100 100 Ohm"), "'-DIFF100 100 Ohm");
    EXPECT_EQ(csvQuoted("DIFF100 100 Ohm"), "DIFF100 100 Ohm");

    ReportReading typed{.sessionId = "+LOT", .boardId = "-B7", .customer = "=cmd|' /C calc'!A0", .part = "@P",
                        .revision = "B", .coupon = "-" + std::string(62, 'c'), .serial = "",
                        .timestamp = "2026/DEC/14 09:05:07", .verdict = "PASS", .zReading = 99.8144, .zSpec = 100.0,
                        .zMin = 99.1751, .zMax = 100.3309, .lower = 92.5, .upper = 107.5, .isDiff = 1, .trace = 4.5,
                        .space = 6.04, .imagePath = "sessions/+LOT/readings/-B7_20261214_090507-1.png"};
    const std::optional<std::string> defined = formatLogLine(typed, true);
    ASSERT_TRUE(defined);
    EXPECT_TRUE(defined->starts_with("\"'+LOT \",\"'-B7 \",\"'=cmd|' /C calc'!A0 \",\"'@P \",\"B \",\"'-ccc"))
        << *defined;
    ReportReading back;
    ASSERT_TRUE(parseReportLine(std::string_view(*defined).substr(0, defined->size() - 1), true, &back));
    EXPECT_EQ(back.sessionId, "+LOT ");
    EXPECT_EQ(back.customer, "=cmd|' /C calc'!A0 ");
    EXPECT_EQ(back.coupon, typed.coupon);   // 63 characters as typed, 64 in the log

    typed.serial = "-" + std::string(62, 's');
    const std::optional<std::string> quick = formatLogLine(typed, false);
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->starts_with("\"'-sss")) << *quick;
    ASSERT_TRUE(parseReportLine(std::string_view(*quick).substr(0, quick->size() - 1), false, &back));
    EXPECT_EQ(back.serial, typed.serial);
    // A cell one over its limit that is not led by the added quote is not the log's.
    EXPECT_FALSE(parseReportLine("\"x" + std::string(63, 's') + "\",\"t\",\"PASS\",1,1,1,1,1,1,0,p", false, &back));
}

TEST(ReportLog, LinesThisProgramDidNotWriteAreRefusedAndLeaveTheReadingAlone)
{
    const std::string text63(63, 'x'), text64(64, 'x'), path259(259, 'p'), path260(260, 'p');
    const auto definedWith = [](const std::string& customer) {
        return "\"S \",\"B \",\"" + customer + "\",\"P \",\"R \",\"L\",\"t\",\"PASS\",1,2,3,4,5,6,1,0,0,a.png";
    };
    const struct {
        const char* name;
        std::string line;
        bool defined;
        bool reads;
    } cases[] = {
        {"quick line read as defined", kQuickLine, true, false},
        {"defined line read as quick", kDefinedLine, false, false},
        {"cut short", std::string(kDefinedLine).substr(0, 120), true, false},
        {"no picture path", "\"S\",\"t\",\"PASS\",1,2,3,4,5,6,1,", false, false},
        {"empty serial", "\"\",\"t\",\"PASS\",1,2,3,4,5,6,1,a.png", false, false},
        {"quote inside a text", "\"S\"x\",\"t\",\"PASS\",1,2,3,4,5,6,1,a.png", false, false},
        {"verdict not one the log writes", "\"S\",\"t\",\"MAYBE\",1,2,3,4,5,6,1,a.png", false, false},
        // The bands the rules guarded and bands write, and a reading of no coupon logged.
        {"conditional pass", "\"S\",\"t\",\"CONDITIONAL PASS\",1,2,3,4,5,6,1,a.png", false, true},
        {"conditional fail", "\"S\",\"t\",\"CONDITIONAL FAIL\",1,2,3,4,5,6,1,a.png", false, true},
        {"no contact", "\"S\",\"t\",\"NO CONTACT\",1,2,3,4,5,6,1,a.png", false, true},
        {"short", "\"S\",\"t\",\"SHORT\",1,2,3,4,5,6,1,a.png", false, true},
        {"a band in lower case", "\"S\",\"t\",\"conditional pass\",1,2,3,4,5,6,1,a.png", false, false},
        {"VALID is no verdict", "\"S\",\"t\",\"VALID\",1,2,3,4,5,6,1,a.png", false, false},
        {"a number that is not", "\"S\",\"t\",\"PASS\",1,x,3,4,5,6,1,a.png", false, false},
        {"IsDiff not an integer", "\"S\",\"t\",\"PASS\",1,2,3,4,5,6,1.5,a.png", false, false},
        {"IsDiff overflows", "\"S\",\"t\",\"PASS\",1,2,3,4,5,6,99999999999,a.png", false, false},
        {"serial at its limit", "\"" + text63 + "\",\"t\",\"PASS\",1,2,3,4,5,6,1,a.png", false, true},
        {"serial over its limit", "\"" + text64 + "\",\"t\",\"PASS\",1,2,3,4,5,6,1,a.png", false, false},
        {"session text of 63 and its space", definedWith(text63 + " "), true, true},
        {"session text of 64 and its space", definedWith(text64 + " "), true, false},
        {"path at its limit", "\"S\",\"t\",\"PASS\",1,2,3,4,5,6,1," + path259, false, true},
        {"path over its limit", "\"S\",\"t\",\"PASS\",1,2,3,4,5,6,1," + path260, false, false},
        {"signs and spaces before numbers", "\"S\",\"t\",\"PASS\", +1,-2,3e1,4,5,6, +1,a.png", false, true},
        {"two signs", "\"S\",\"t\",\"PASS\",+-1,2,3,4,5,6,1,a.png", false, false},
        {"line over 1023 characters", "\"S\",\"t\",\"PASS\",1,2,3,4,5,6,1," + std::string(1000, 'p'), false, false},
        // A value that is not a finite number, or too large to keep its three decimals.
        {"nan reading", "\"S\",\"t\",\"PASS\",nan,2,3,4,5,6,1,a.png", false, false},
        {"NaN limit", "\"S\",\"t\",\"PASS\",1,2,3,4,NaN,6,1,a.png", false, false},
        {"signed nan", "\"S\",\"t\",\"PASS\",1,2,3,4,5,+nan,1,a.png", false, false},
        {"inf minimum", "\"S\",\"t\",\"PASS\",1,2,inf,4,5,6,1,a.png", false, false},
        {"-infinity maximum", "\"S\",\"t\",\"PASS\",1,2,3,-infinity,5,6,1,a.png", false, false},
        {"1e300 reading", "\"S\",\"t\",\"PASS\",1e300,2,3,4,5,6,1,a.png", false, false},
        {"-1e300 reading", "\"S\",\"t\",\"PASS\",-1e300,2,3,4,5,6,1,a.png", false, false},
        {"1e400 overflows a double", "\"S\",\"t\",\"PASS\",1e400,2,3,4,5,6,1,a.png", false, false},
        {"10^12 reading", "\"S\",\"t\",\"PASS\",1000000000000,2,3,4,5,6,1,a.png", false, false},
        {"just under 10^12", "\"S\",\"t\",\"PASS\",-999999999999.999,2,3,4,5,6,1,a.png", false, true},
        {"nan trace", "\"S \",\"B \",\"C \",\"P \",\"R \",\"L\",\"t\",\"PASS\",1,2,3,4,5,6,1,nan,0,a.png", true, false},
        {"inf space", "\"S \",\"B \",\"C \",\"P \",\"R \",\"L\",\"t\",\"PASS\",1,2,3,4,5,6,1,0,inf,a.png", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportReading r;
        r.serial = "kept";
        EXPECT_EQ(parseReportLine(c.line, c.defined, &r), c.reads);
        if (!c.reads) {
            EXPECT_EQ(r.serial, "kept");
        }
    }
}

TEST(ReportLog, TheHeaderTellsADefinedSessionInAnyCase)
{
    const struct {
        const char* header;
        bool defined;
    } cases[] = {
        {"SessionID,BoardID,Customer", true},
        {"sessionid,BoardID", true},
        {"SESSIONID", true},
        {"Serial,Timestamp,PASS/FAIL", false},
        {"SessionIDs,BoardID", false},
        {" SessionID,BoardID", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDefinedHeader(c.header), c.defined) << c.header;
}

TEST(ReportLog, ADefinedReadingsTableHasElevenRowsInTheLaidOutForms)
{
    ReportReading r;
    ASSERT_TRUE(parseReportLine(kDefinedLine, true, &r));
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(reportRows(r, true), (Rows{{"Session ID:", "LOT-42 "},
                                         {"Board ID:", "BRD-7 "},
                                         {"Customer:", "Acme "},
                                         {"Part / Rev:", "PN-100  / B "},
                                         {"Coupon:", "DIFF100"},
                                         {"Test Result:", "PASS / 99.814 (Differential)"},
                                         {"Specification (Ohm):", "100.000 (Differential)"},
                                         {"Min / Max Reading (Ohm):", "99.175 / 100.331"},
                                         {"Lower / Upper Limits (Ohm):", "92.500 / 107.500"},
                                         {"Trace Width / Spacing:", "4.5 / 6.0"},
                                         {"Timestamp:", "2026/DEC/14 09:05:07"}}));
    r.isDiff = 0;
    const Rows single = reportRows(r, true);
    EXPECT_EQ(single[5].second, "PASS / 99.814 (Single-ended)");
    EXPECT_EQ(single[6].second, "100.000 (Single-ended)");
    r.isDiff = 2;   // anything but 1 is single-ended
    EXPECT_EQ(reportRows(r, true)[6].second, "100.000 (Single-ended)");
}

TEST(ReportLog, AQuickReadingsTableHasSevenRowsWithTheSerial)
{
    ReportReading r;
    ASSERT_TRUE(parseReportLine(kQuickLine, false, &r));
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(reportRows(r, false), (Rows{{"Serial #:", "[none]"},
                                          {"Test Result:", "FAIL"},
                                          {"Reading (Ohm):", "49.500 (Single-ended)"},
                                          {"Specification (Ohm):", "50.000 (Single-ended)"},
                                          {"Min / Max Reading (Ohm):", "48.100 / 51.250"},
                                          {"Lower / Upper Limits (Ohm):", "45.000 / 55.000"},
                                          {"Timestamp:", "2026/DEC/14 09:05:07"}}));
    // The widest numbers a log can hold still print whole.
    r.zMin = -1.7e308;
    EXPECT_EQ(reportRows(r, false)[4].second.size(), 314u + 3 + 6);
}

// The rows the findings add to a page: none under the rule simple for a valid reading (the page
// is what it always was) but a TOO SHORT warning; under guarded and bands the validity, reason,
// worst place and margin, the rule with U and what it means for false acceptance.
TEST(ReportLog, FindingsAddRowsOnlyBeyondTheRuleSimpleOrForNoCoupon)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    ReadingFindings simple;
    simple.reason = "FAIL at 63 % (104.2 in): 109.7 Ohm, 0.3 over 110.0";
    simple.worstIn = 104.2;
    simple.worstPercent = 63.2;
    simple.worstValue = 109.7;
    simple.margin = -0.3;
    simple.samplesOutside = 4;
    simple.uncertainty = 2.6;
    EXPECT_EQ(findingsRows(simple), Rows{});
    ReadingFindings shortOne = simple;
    shortOne.reason += "; Coupon too short to judge at 200 ps: 31 mm, needs 40 mm";
    EXPECT_EQ(findingsRows(shortOne), (Rows{{"Warning:", "Coupon too short to judge at 200 ps: 31 mm, needs 40 mm"}}));

    ReadingFindings bands = simple;
    bands.rule = "bands";
    bands.uncertainty = 0.5;
    bands.reason = "CONDITIONAL PASS at 63 % (104.2 in): 109.7 Ohm, within 0.3 of 110.0";
    bands.margin = 0.3;
    bands.samplesOutside = 0;
    const Rows rows = findingsRows(bands);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Validity:", "VALID"}));
    EXPECT_EQ(rows[1].second, bands.reason);
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Worst Place:", "63 % of the coupon (104.200 in): 109.700 Ohm"}));
    EXPECT_EQ(rows[3].second, "0.300, 0 samples outside");
    EXPECT_EQ(rows[4], (std::pair<std::string, std::string>{"Decision Rule / U (Ohm):", "bands / 0.500"}));
    EXPECT_NE(rows[5].second.find("CONDITIONAL PASS inside by less than U, up to 50 %"), std::string::npos);

    ReadingFindings guarded = bands;
    guarded.rule = "guarded";
    EXPECT_NE(findingsRows(guarded).back().second.find("narrowed by U"), std::string::npos);

    // No coupon measured: it says so, with no place on a coupon.
    ReadingFindings none;
    none.validity = "NO CONTACT";
    none.worstIn = 1.0;
    none.worstPercent = 50.0;
    none.worstValue = 500.0;
    const Rows lifted = findingsRows(none);
    ASSERT_FALSE(lifted.empty());
    EXPECT_EQ(lifted[0].second, "NO CONTACT: no coupon measured");
    for (const auto& [label, value] : lifted) EXPECT_NE(label, "Worst Place:");
}

// Who measured and under what: rows only when an operator is given or a verification named, so
// a page without either is what it always was; what is not known says "[none]".
TEST(ReportLog, TraceRowsOnlyWithAnOperatorOrAVerification)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    ReadingTrace t;
    t.model = "Q4";
    t.link = "ftdi";
    t.programVersion = "2.7.1";
    t.calibrationId = "c-1";
    t.calibrationKind = "external";
    t.calibrationTime = "2026-12-14T08:00:00+01:00";
    EXPECT_EQ(traceRows(t), Rows{});

    ReadingTrace byOperator = t;
    byOperator.operatorBadge = "OP-17";
    EXPECT_EQ(traceRows(byOperator), (Rows{{"Operator:", "OP-17"},
                                           {"Instrument:", "Q4 / ftdi"},
                                           {"Program:", "Kelvaro 2.7.1"},
                                           {"Calibration:", "c-1, external, 2026-12-14T08:00:00+01:00"},
                                           {"Verification:", "[none]"}}));

    ReadingTrace verified = t;
    verified.instrumentSerial = "EZ-42";
    verified.verificationId = "v-9";   // its record not (yet) in the store: the id alone
    const Rows rows = traceRows(verified);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].second, "[none]");
    EXPECT_EQ(rows[1].second, "Q4 / ftdi / S/N EZ-42");
    EXPECT_EQ(rows[4].second, "v-9");
    verified.verificationTime = "2026-12-14T08:30:00+01:00";
    verified.verificationOutcome = "PASS";
    EXPECT_EQ(traceRows(verified)[4].second, "v-9, 2026-12-14T08:30:00+01:00, PASS");
}

TEST(ReportLog, ThePageHeaderNamesTheModelOnlyOnFourAndTwoChannels)
{
    const struct {
        int channels;
        const char* header;
    } cases[] = {{4, "Q4 | Kelvaro v2.7.1"}, {2, "Q2 | Kelvaro v2.7.1"}, {8, "Kelvaro v2.7.1"},
                 {20, "Kelvaro v2.7.1"},     {0, "Kelvaro v2.7.1"}};
    for (const auto& c : cases) EXPECT_EQ(reportHeaderText("Kelvaro v2.7.1", c.channels), c.header) << c.channels;
}

TEST(DocxText, MarkupIsEscapedAndWhatXmlCannotHoldIsReplaced)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"A&B <x> \"q\" 'a'", "A&amp;B &lt;x&gt; &quot;q&quot; &apos;a&apos;"},
        {"Ohm \xCE\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88", "Ohm \xCE\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88"},   // kept
        {std::string("a\0b\x01\x1F", 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"tab\tstays", "tab\tstays"},
        {"Latin-1 \xE9t\xE9", "Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"noncharacter \xEF\xBF\xBF", "noncharacter \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(xmlText(c.in), c.out) << c.in;
}

TEST(DocxText, APicturesSizeComesFromItsPngHeader)
{
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x05\0\0\0\x02\xD0\x08\x02\0\0\0", 29);
    const std::optional<PixelSize> size = pngSize(png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1280u);
    EXPECT_EQ(size->height, 720u);
    // On Letter paper with half-inch margins a panel picture fills the 7.5 in of text width; a
    // square one stops at the height allowed, in proportion; what is not a PNG is left out.
    DocxDocument doc;
    doc.setPage(8.5, 11.0, 0.5);
    EXPECT_TRUE(doc.picture(png, 5.0));
    std::string square = png;
    square[22] = '\x05';
    square[23] = '\0';
    EXPECT_TRUE(doc.picture(square, 5.0));
    EXPECT_FALSE(doc.picture("not a picture", 5.0));
    const std::string xml = doc.documentXml();
    EXPECT_NE(xml.find("<wp:extent cx=\"6858000\" cy=\"3857625\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<wp:extent cx=\"4572000\" cy=\"4572000\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<wp:docPr id=\"2\" name=\"Picture 2\"/>"), std::string::npos);
    EXPECT_EQ(xml.find("Picture 3"), std::string::npos);

    EXPECT_FALSE(pngSize(png.substr(0, 23)));        // cut short
    EXPECT_FALSE(pngSize("GIF89a" + png));           // not a PNG
    png[19] = 0;
    png[18] = 0;
    EXPECT_FALSE(pngSize(png));                      // no width
    png[16] = '\x80';
    png[18] = 1;
    EXPECT_FALSE(pngSize(png));                      // wider than PNG allows
}

// A PNG of the given size: its header, then bytes that do not compress.
std::string fakePng(size_t size, unsigned seed)
{
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x05\0\0\0\x02\xD0\x08\x02\0\0\0", 29);
    for (unsigned i = seed; png.size() < size; ++i) png.push_back(static_cast<char>((i * 2654435761u) >> 24));
    return png;
}

// Each entry of an archive as its headers give it, in order: name, method, CRC, sizes.
std::vector<std::string> entries(const std::filesystem::path& path)
{
    std::vector<std::string> out;
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        out.push_back(std::string(st.name) + " " + std::to_string(st.comp_method) + " " + std::to_string(st.crc) + " " +
                      std::to_string(st.size) + " " + std::to_string(st.comp_size));
    }
    zip_close(z);
    return out;
}

// A document of a few pages with pictures taken from `pictures` by name, or held in memory.
bool writeDocument(const std::vector<std::string>& pictures, bool fromFiles, const std::string& path,
                   const FileFaults& faults = {})
{
    DocxDocument doc;
    doc.setPage(8.5, 11.0, 0.5);
    doc.setHeader("Q4 | Kelvaro");
    for (size_t i = 0; i < pictures.size(); ++i) {
        doc.paragraph({}, i > 0);
        const bool added = fromFiles ? doc.pictureFile(pictures[i], 5.0, size_t{1} << 20)
                                     : doc.picture(test::readFile(pictures[i]), 5.0);
        if (!added) return false;
        doc.table({2.5, 5.0}, {{"Coupon:", "L" + std::to_string(i)}, {"Result:", "PASS"}});
        doc.paragraph();
    }
    SafeFile out(faults);
    return out.create(path) && doc.write(out) && out.commit();
}

// A picture read from its file when the document is written makes the same archive, header for
// header, as its bytes held in memory; the file is stored as it is.
TEST(DocxFile, APictureFromItsFileIsStoredAsFromMemory)
{
    std::vector<std::string> pictures;
    for (unsigned i = 0; i < 3; ++i) {
        pictures.push_back("p" + std::to_string(i) + ".png");
        std::ofstream(pictures.back(), std::ios::binary) << fakePng(70000 + 1000 * i, i);
    }
    ASSERT_TRUE(writeDocument(pictures, false, "memory.docx"));
    ASSERT_TRUE(writeDocument(pictures, true, "files.docx"));
    const std::vector<std::string> fromMemory = entries("memory.docx");
    ASSERT_EQ(fromMemory.size(), 9u);
    EXPECT_EQ(entries("files.docx"), fromMemory);
    EXPECT_EQ(test::unzip("files.docx"), test::unzip("memory.docx"));
    EXPECT_EQ(test::unzip("files.docx").at("word/media/image3.png"), test::readFile("p2.png"));
    // The archive was written through: the full disk is found in it, and nothing is left.
    EXPECT_FALSE(writeDocument(pictures, true, "full.docx", {.writeLimit = 150000}));
    EXPECT_FALSE(std::filesystem::exists("full.docx"));
}

// The main part, read from the body's temporary file as the archive is written, is stored as the
// same text held in memory would be: the same compressed size and CRC.
TEST(DocxFile, TheMainPartIsCompressedAsFromMemory)
{
    DocxDocument doc(std::filesystem::current_path());
    for (int i = 0; i < 3000; ++i)
        doc.table({2.5, 5.0}, {{"Reading " + std::to_string(i), std::to_string(i * 7919 % 1000) + ".000 Ohm"}});
    const std::string xml = doc.documentXml();
    ASSERT_GT(xml.size(), 1u << 20);
    const FileFaults none;
    SafeFile out(none);
    ASSERT_TRUE(out.create("doc.docx"));
    ASSERT_TRUE(doc.write(out));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(test::unzip("doc.docx").at("word/document.xml"), xml);

    // The same part from memory, as libzip stores a buffer.
    int error = 0;
    zip_t* z = zip_open("memory.zip", ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    zip_source_t* s = zip_source_buffer(z, xml.data(), xml.size(), 0);
    ASSERT_GE(zip_file_add(z, "word/document.xml", s, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(z), 0);
    const auto documentEntry = [](const std::vector<std::string>& all) {
        for (const std::string& e : all)
            if (e.starts_with("word/document.xml ")) return e;
        return std::string();
    };
    EXPECT_EQ(documentEntry(entries("doc.docx")), documentEntry(entries("memory.zip")));
    EXPECT_FALSE(documentEntry(entries("memory.zip")).empty());
    // The body's temporary file has no name: nothing is left beside the document.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
}

// What is not a readable PNG under the limit is refused when added; a picture file that changes
// after it was added fails the document, and nothing is left under its name.
TEST(DocxFile, APictureFileIsCheckedWhenAddedAndAgainWhenWritten)
{
    std::ofstream("ok.png", std::ios::binary) << fakePng(5000, 1);
    std::ofstream("large.png", std::ios::binary) << fakePng(5000, 2);
    std::ofstream("text.png") << "not a picture";
    ASSERT_EQ(::mkfifo("fifo.png", 0600), 0);
    std::filesystem::create_directory("folder.png");
    DocxDocument doc;
    EXPECT_TRUE(doc.pictureFile("ok.png", 5.0, 5001));
    EXPECT_FALSE(doc.pictureFile("large.png", 5.0, 5000));
    EXPECT_FALSE(doc.pictureFile("text.png", 5.0, 5000));
    EXPECT_FALSE(doc.pictureFile("fifo.png", 5.0, 5000));
    EXPECT_FALSE(doc.pictureFile("folder.png", 5.0, 5000));
    EXPECT_FALSE(doc.pictureFile("gone.png", 5.0, 5000));
    EXPECT_EQ(doc.documentXml().find("Picture 2"), std::string::npos);

    struct Change {
        const char* name;
        std::string bytes;
    };
    const Change changes[] = {
        {"other bytes, same size", fakePng(5000, 3)},
        {"longer", fakePng(5001, 1)},
        {"shorter", fakePng(4999, 1)},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        std::ofstream("p.png", std::ios::binary) << fakePng(5000, 1);
        DocxDocument changed;
        ASSERT_TRUE(changed.pictureFile("p.png", 5.0, 1 << 20));
        std::ofstream("p.png", std::ios::binary | std::ios::trunc) << c.bytes;
        const FileFaults none;
        SafeFile out(none);
        ASSERT_TRUE(out.create("changed.docx"));
        EXPECT_FALSE(changed.write(out));
        out.discard();
        EXPECT_FALSE(std::filesystem::exists("changed.docx"));
    }
}

}  // namespace
}  // namespace kelvaro
