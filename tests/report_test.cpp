// The session report: the document a closed session leaves, its pages and tables, what a log
// it cannot read gives, its faults, and a real word processor reading it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/session_log.h"
#include "program/accessors.h"
#include "program/log_reading.h"
#include "program/preferences.h"
#include "program/report.h"
#include "program/session.h"
#include "program/session_panel.h"
#include "sim_bench.h"

extern char** environ;

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::unzip;

// Whether text is well-formed XML as far as these documents go: one root element, every tag
// closed in order, attribute values quoted, and only the five named entities.
bool wellFormed(std::string_view x)
{
    // Names of the elements still open, innermost last; a closing tag must match the back of it.
    std::vector<std::string> open;
    int roots = 0;
    const auto entityOk = [](std::string_view at) {
        for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (at.starts_with(e)) return true;
        return false;
    };
    size_t i = 0;
    // Steps over the XML declaration, which is neither an element nor text and would otherwise be
    // taken for a tag.
    if (x.substr(0, 5) == "<?xml") i = x.find("?>") + 2;
    while (i < x.size()) {
        if (x[i] == '&' && !entityOk(x.substr(i))) return false;
        // A bare > in text is refused, which is stricter than XML itself: the writer is expected
        // to escape it as &gt;.
        if (x[i] == '>') return false;
        if (x[i] != '<') {
            if (open.empty() && x[i] != '\n') return false;   // text outside the root
            ++i;
            continue;
        }
        // The tag ends at the first >, even one inside an attribute value. For <a b="x>y"> the tag
        // is cut to a b="x, whose single quote mark then fails the parity check below.
        const size_t end = x.find('>', i);
        if (end == std::string_view::npos) return false;
        std::string_view tag = x.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.starts_with('/')) {
            // Compares the whole rest of the tag with the name, so a closing tag with a space
            // before its > is refused too.
            if (open.empty() || open.back() != tag.substr(1)) return false;
            open.pop_back();
            continue;
        }
        // The slash is taken off before the name is cut, or <w:br/> would give the name "w:br/".
        const bool selfClosing = tag.ends_with('/');
        if (selfClosing) tag.remove_suffix(1);
        const std::string name(tag.substr(0, tag.find(' ')));
        // A < inside a tag means that the tag before it was never closed.
        if (name.empty() || tag.find('<') != std::string_view::npos) return false;
        // Only double quotes count as quoting. An odd number means a value left open, while
        // entities are checked in the tag as well as in the text.
        size_t quotes = 0;
        for (size_t k = 0; k < tag.size(); ++k) {
            if (tag[k] == '"') ++quotes;
            if (tag[k] == '&' && !entityOk(tag.substr(k))) return false;
        }
        if (quotes % 2 != 0) return false;
        // An element that starts while nothing is open is a root; a self-closing one counts as
        // well, though it is never pushed.
        if (open.empty()) ++roots;
        if (!selfClosing) open.push_back(name);
    }
    // Catches what the loop cannot see until the end: elements left open, no element at all, or a
    // second root.
    return open.empty() && roots == 1;
}

// The texts of a part's runs, in order, with the markup characters back.
std::vector<std::string> runTexts(std::string_view x)
{
    std::vector<std::string> out;
    for (size_t i = x.find("<w:t"); i != std::string_view::npos; i = x.find("<w:t", i + 1)) {
        // The search text is also the start of longer names, so the character after it decides: >
        // for a plain run, a space for one with attributes.
        if (x[i + 4] != '>' && x[i + 4] != ' ') continue;   // <w:tbl>, <w:tc>, ...
        const size_t from = x.find('>', i) + 1;
        std::string t(x.substr(from, x.find("</w:t>", from) - from));
        // &amp; is decoded last, so that &amp;lt; gives the text &lt; and not <. Searching on from
        // k + 1 keeps a decoded & from being joined with what follows and decoded a second time.
        for (const auto& [e, c] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
            for (size_t k = t.find(e); k != std::string::npos; k = t.find(e, k + 1)) t.replace(k, e.size(), c);
        out.push_back(t);
    }
    return out;
}

// The main part's body split at its page breaks.
std::vector<std::string> pagesOf(const std::string& document)
{
    // Must match the writer's markup to the character; a break written in another way would leave
    // two pages in one piece.
    constexpr std::string_view kBreak = "<w:br w:type=\"page\"/>";
    std::vector<std::string> pages;
    size_t from = 0;
    // The break itself belongs to no page. Two breaks give three pieces, and from ends just behind
    // the last break.
    for (size_t at; (at = document.find(kBreak, from)) != std::string::npos; from = at + kBreak.size())
        pages.push_back(document.substr(from, at - from));
    // The rest after the last break is a page too, so a document without breaks gives one page.
    // The last piece also holds whatever markup closes the document.
    pages.push_back(document.substr(from));
    return pages;
}

size_t count(std::string_view text, std::string_view what)
{
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches would count separately; the
    // tags and markup searched for here cannot overlap themselves.
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs a program with its output into a file; its exit status, or -1 when it did not run.
int run(const std::vector<std::string>& args, const fs::path& output)
{
    // Pointers into the strings of args, which outlive the call. The const_cast only meets the
    // signature of posix_spawnp, which takes char* const[].
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has no length of its own: the null pointer ends it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file directly as descriptor 1 in the child, emptied first, so output from an
    // earlier command with the same file name cannot be mistaken for this one's.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must come after the open, since it copies descriptor 1 as it is then. Both streams share one
    // file offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    // Looks the program up in PATH and returns an error number instead of setting errno, so
    // anything but 0 means there is no child to wait for.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and gives -1, which no real exit status can
    // equal.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A defined session's log by hand: SE50 six readings and a voided 80 Ohm one (line 7), DIFF100
// three, L3 one; the voids file beside it.
constexpr int kClassReadings = 11;
std::string classLog()
{
    // Only what differs between the readings; the remaining fields of a log line are filled with
    // the same placeholder texts below.
    struct Logged {
        const char* coupon;
        double value, nominal;
        int diff;
    };
    std::vector<Logged> readings;
    for (const double v : {49.0, 50.5, 49.5, 51.0, 50.0, 80.0, 50.0}) readings.push_back({"SE50", v, 50.0, 0});
    for (const double v : {100.0, 101.0, 99.0}) readings.push_back({"DIFF100", v, 100.0, 1});
    // A class of a single reading, for which no spread can be computed.
    readings.push_back({"L3", 50.2, 50.0, 0});
    std::string log = kDefinedLogHeader;
    for (const Logged& l : readings) {
        ReportReading r;
        r.sessionId = "S";
        r.boardId = r.customer = r.part = r.revision = "x";
        r.coupon = l.coupon;
        r.timestamp = "t";
        r.zReading = l.value;
        r.zSpec = l.nominal;
        // Limits of 10 percent either side of the nominal: 45 and 55 for 50 Ohm, 90 and 110 for
        // 100 Ohm.
        r.lower = l.nominal * 0.9;
        r.upper = l.nominal * 1.1;
        // Testing the upper limit is enough for these values, as none lies below its lower one.
        // Only the 80 against 55 gives FAIL.
        r.verdict = l.value <= r.upper ? "PASS" : "FAIL";
        r.isDiff = l.diff;
        // The log's word for a reading without a picture, so the only drawings in this session's
        // report are charts.
        r.imagePath = "NULL";
        log += *formatLogLine(r, true);
    }
    return log;
}

// A white picture of width x height pixels as a PNG file's bytes (grey, stored without
// compression), as a painter would give a chart.
std::string whitePng(unsigned width, unsigned height)
{
    // The CRC-32 that PNG asks for, bit by bit: the register starts as all ones and is inverted at
    // the end. 0u - (c & 1u) is either zero or all ones, so the polynomial is applied only when
    // the bit shifted out is set.
    const auto crc = [](const std::string& bytes) {
        uint32_t c = 0xffffffffu;
        for (const unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG stores its integers with the most significant byte first, whatever the machine's own
    // order.
    const auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, while the checksum covers the type and the data.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    std::string rows;
    // Every row starts with a filter byte, so a row takes width + 1 bytes: 50 x 30 pixels give 30
    // x 51 = 1530 bytes.
    for (unsigned y = 0; y < height; ++y) rows += '\0' + std::string(width, '\xff');   // filter none, white
    // The two running sums of Adler-32, which closes a zlib stream. It is taken over the
    // uncompressed rows, filter bytes included.
    uint32_t a = 1, b = 0;
    for (const unsigned char c : rows) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored deflate block gives its length in 16 bits, so the picture may take at most 65535
    // bytes with its filter bytes; a larger one would need several blocks.
    const auto n = static_cast<uint16_t>(rows.size());
    // The two zlib header bytes, the byte for a final stored block, then the length and its
    // complement. These two are least significant byte first, unlike the rest of a PNG.
    std::string zlib = {'\x78', '\x01', '\x01', static_cast<char>(n & 0xff), static_cast<char>(n >> 8),
                        static_cast<char>(~n & 0xff), static_cast<char>((~n >> 8) & 0xff)};
    // The checksum has b in its upper half and a in its lower half, and is big-endian again.
    zlib += rows + be32((b << 16) | a);
    // After the size come 8 bits per sample, the colour type for grey, and zeros for the standard
    // compression and filter methods and no interlacing.
    const std::string header = be32(width) + be32(height) + std::string{'\x08', '\0', '\0', '\0', '\0'};
    return std::string("\x89PNG\r\n\x1a\n") + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

// Paints every chart as a white picture in the chart's proportions; records the classes it was
// asked for.
struct RecordingPainter final : StatsChartPainter {
    // In the order of the calls, so a test can check both which classes got a chart and their
    // sequence.
    std::vector<std::string> asked;
    // Ignores the size asked for: a small picture of 5 to 3 is enough, since the tests count the
    // pictures and do not look into them.
    std::string png(const ClassStats& stats, int, int) override
    {
        asked.push_back(className(stats.coupon));
        return whitePng(50, 30);
    }
};

// What a reading's page must show, taken from the panel when it was logged.
struct Logged {
    // Held as the panel gave them, unformatted; the test formats them itself to get the text
    // expected on the page.
    std::string verdict;
    double imped, min, max;
    std::string stamp;
};

// One lot with lists that run in parallel over the coupons: nominals, differential flags,
// tolerances in percent, trace widths and spacings. The second entries make DIFF100 a differential
// coupon of 100 Ohm with 7.5 percent, so its limits are 92.5 and 107.5.
constexpr char kDefinitions[] =
    "Session definition\nLOT-42|BRD-7|Acme|PN-100|B|SE50,DIFF100,DIFF90|50,100,90|0,1,1|10,7.5,10|5,4.5,4|0,6,5\n";

struct ReportTest : testing::Test {
    // Declared before p and s, which refer into it: members are initialised in the order of their
    // declaration.
    test::ProgramBench b;
    Program& p = b.start();
    SessionState& s = p.state.session;

    // Empties the message box, so that a later comparison with the whole of b.log() sees only what
    // the next call wrote.
    void clearLog() { p.ui.setText(PANEL, PANEL_MESSAGE, ""); }
    Logged logReading()
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(logData(p), 1);
        // Reads the panel straight after logging, before another coupon or reading replaces the
        // figures.
        return {p.state.mask.passMask ? "PASS" : "FAIL", p.ui.getDouble(PANEL, PANEL_IMPED),
                p.ui.getDouble(PANEL, PANEL_MIN), p.ui.getDouble(PANEL, PANEL_MAX), p.state.stamps.timestampLog};
    }
    // A defined session of three coupons, one reading each; closed.
    std::vector<Logged> runDefinedSession(const std::string& definitionsText = kDefinitions)
    {
        const fs::path definitions = p.workDir / "definitions" / "lot.txt";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before defineSession reads it.
        std::ofstream(definitions) << definitionsText;
        // The scripted desktop's answer to the file dialog, which has to be in place before
        // defineSession asks.
        b.desktop.fileAnswers = {definitions.string()};
        EXPECT_EQ(defineSession(p), 1);
        EXPECT_EQ(startSession(p), 1);
        std::vector<Logged> logged;
        // Follows the three coupons of the definitions; a text passed in with fewer would not fit
        // this loop.
        for (int item = 0; item < 3; ++item) {
            p.ui.setListIndex(PANEL, PANEL_COUPONS, item);
            EXPECT_EQ(loadCoupon(p), 1);
            logged.push_back(logReading());
        }
        // Closing is what writes the report, so a test can open the document as soon as this
        // function returns.
        EXPECT_EQ(closeSession(p), 1);
        return logged;
    }
    // A session log written by hand, and the report's path beside it.
    void handWrittenLog(const std::string& text)
    {
        fs::create_directories(p.workDir / "sessions" / "S");
        // The text goes to disk as given, so a test chooses its own line ends.
        std::ofstream(p.workDir / "sessions/S/_log.csv", std::ios::binary) << text;
        // Both paths are relative to the working directory. Setting them by hand lets saveReport
        // run without any session having been started.
        std::snprintf(s.logPath, sizeof s.logPath, "sessions/S/_log.csv");
        std::snprintf(s.reportPath, sizeof s.reportPath, "sessions/S/_report.docx");
    }
    // Part names mapped to their bytes; the path is taken relative to the program's current
    // working directory.
    std::map<std::string, std::string> report(const char* path) const { return unzip(p.workDir / path); }
    // The log of coupon classes by hand, its 80 Ohm reading (line 7) voided.
    void classSession()
    {
        // Comes first, as it creates the directory that the voids file goes into.
        handWrittenLog(classLog());
        std::ofstream(p.workDir / "sessions/S/_voids.csv")
            << "Timestamp,Log Line,Reading,Reading Timestamp,Reason\n\"t\",7,\"SE50\",\"t\",\"wrong coupon\"\n";
    }
};

// The eleven columns of a quick session's log. It has no session ID column, and the rows written
// under it give the shorter page with a serial.
constexpr char kQuickHeader[] =
    "Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName\n";

TEST_F(ReportTest, ADefinedSessionGivesOnePagePerReadingWithItsPictureAndTables)
{
    const std::vector<Logged> logged = runDefinedSession();
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_VIEWREPORT));
    const auto parts = report("sessions/LOT-42/BRD-7_report.docx");
    ASSERT_FALSE(parts.empty());
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                             "word/header1.xml", "word/styles.xml", "word/media/image1.png", "word/media/image2.png",
                             "word/media/image3.png"}) {
        // An ASSERT, since the at() calls below would throw for a part that is not there.
        ASSERT_EQ(parts.count(name), 1u) << name;
        // The pictures are binary, so only the XML parts go through the check.
        if (!std::string_view(name).ends_with(".png")) {
            EXPECT_TRUE(wellFormed(parts.at(name))) << name;
        }
    }
    EXPECT_EQ(runTexts(parts.at("word/header1.xml")), std::vector<std::string>{"Q4 | Kelvaro v2.7.1"});

    const std::string& doc = parts.at("word/document.xml");
    // Word's schema order: the header reference before the page size and the margins.
    EXPECT_NE(doc.find("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/><w:pgSz w:w=\"12240\" "
                       "w:h=\"15840\"/><w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\""),
              std::string::npos);
    const std::vector<std::string> pages = pagesOf(doc);
    ASSERT_EQ(pages.size(), 3u);   // the second and third pages start with a page break
    // What kDefinitions must turn into, coupon by coupon.
    const char* labels[] = {"SE50", "DIFF100", "DIFF90"};
    const char* specs[] = {"50.000 (Single-ended)", "100.000 (Differential)", "90.000 (Differential)"};
    // Nominal less and plus the tolerance: 50 with 10 percent gives 45 and 55, 100 with 7.5 gives
    // 92.5 and 107.5, 90 with 10 gives 81 and 99.
    const char* limits[] = {"45.000 / 55.000", "92.500 / 107.500", "81.000 / 99.000"};
    const char* traces[] = {"5.0 / 0.0", "4.5 / 6.0", "4.0 / 5.0"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string& page = pages[k];
        EXPECT_EQ(count(page, "<w:drawing>"), 1u);
        // The drawing numbers run on through the document from 1, so no two pictures share one.
        EXPECT_NE(page.find("<wp:docPr id=\"" + std::to_string(k + 1) + "\""), std::string::npos);
        // rId2 is the header, as checked above, so the pictures' relationships start at rId3: page
        // 0 must embed rId3 and page 2 rId5.
        EXPECT_NE(page.find("r:embed=\"rId" + std::to_string(k + 3) + "\""), std::string::npos);
        EXPECT_EQ(count(page, "<w:tbl>"), 2u);
        EXPECT_EQ(count(page, "<w:tr>"), 12u);   // 11 rows of data, 1 of sign-off
        // 3600 + 7200 = 10800, which is the page width of 12240 less the two margins of 720.
        EXPECT_NE(page.find("<w:gridCol w:w=\"3600\"/><w:gridCol w:w=\"7200\"/>"), std::string::npos);
        EXPECT_NE(page.find("<w:gridCol w:w=\"5040\"/><w:gridCol w:w=\"5040\"/>"), std::string::npos);
        const std::string kind = k == 0 ? " (Single-ended)" : " (Differential)";
        char result[96], minMax[64];
        std::snprintf(result, sizeof result, "%s / %3.3f%s", logged[k].verdict.c_str(), logged[k].imped, kind.c_str());
        std::snprintf(minMax, sizeof minMax, "%3.3f / %3.3f", logged[k].min, logged[k].max);
        // Labels and values alternate over the 11 rows. The sign-off row adds only its two labels,
        // as cells left blank have no text. The space behind an ID comes from the log, which is
        // why the part shows two spaces before its slash.
        EXPECT_EQ(runTexts(page), (std::vector<std::string>{
                                      "Session ID:", "LOT-42 ", "Board ID:", "BRD-7 ", "Customer:", "Acme ",
                                      "Part / Rev:", "PN-100  / B ", "Coupon:", labels[k], "Test Result:", result,
                                      "Specification (Ohm):", specs[k], "Min / Max Reading (Ohm):", minMax,
                                      "Lower / Upper Limits (Ohm):", limits[k], "Trace Width / Spacing:", traces[k],
                                      "Timestamp:", logged[k].stamp, "Completed by:",
                                      "Reviewed by:"}));
    }
}

// IDs holding a space (so the pictures' paths do) and texts at their full 63 characters, which
// the log writes with a space after them.
TEST_F(ReportTest, IdsWithASpaceAndTextsAtTheirLimitKeepEveryPageWhole)
{
    const std::string customer(63, 'C');
    // The spaces in the lot and board names reach the directory, the report's file name and the
    // picture paths in the log.
    const std::vector<Logged> logged = runDefinedSession("Session definition\nLot 42|BRD 7|" + customer +
                                                         "|PN-100|B|SE50,DIFF100,DIFF90|50,100,90|0,1,1|10,7.5,10|"
                                                         "5,4.5,4|0,6,5\n");
    const auto parts = report("sessions/Lot 42/BRD 7_report.docx");
    ASSERT_FALSE(parts.empty());
    const std::vector<std::string> pages = pagesOf(parts.at("word/document.xml"));
    ASSERT_EQ(pages.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(count(pages[k], "<w:drawing>"), 1u);
        EXPECT_EQ(parts.count("word/media/image" + std::to_string(k + 1) + ".png"), 1u);
        EXPECT_EQ(count(pages[k], "<w:tr>"), 12u);
        const std::vector<std::string> texts = runTexts(pages[k]);
        // 11 rows of two texts and the two sign-off labels. Checked first, as the fixed indices
        // below rely on it; values stand at the odd ones.
        ASSERT_EQ(texts.size(), 24u);
        EXPECT_EQ(texts[1], "Lot 42 ");
        EXPECT_EQ(texts[3], "BRD 7 ");
        EXPECT_EQ(texts[5], customer + " ");
        EXPECT_EQ(texts[21], logged[k].stamp);
    }
}

TEST_F(ReportTest, AQuickSessionsPagesHaveSevenRowsWithTheSerialAndAnEightChannelHeaderHasNoModel)
{
    // The header of the other tests names a model after the channel count, such as Q4; with eight
    // channels that prefix must be missing.
    p.instrument.cal.channels = 8;
    ASSERT_EQ(startQuickSession(p), 1);
    const Logged first = logReading();
    // Holds the characters that XML reserves, so a serial written without escaping would break the
    // document. The first reading was logged without one and must show "[none]".
    p.ui.setText(PANEL, PANEL_SERIAL, "SN<&>'02'");
    logReading();
    ASSERT_EQ(closeSession(p), 1);

    // The session's directory takes its name from the start time, which the bench keeps fixed:
    // 2026/DEC/14 09:05:07 gives 20261214_090507.
    const auto parts = report("sessions/20261214_090507/_report.docx");
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(runTexts(parts.at("word/header1.xml")), std::vector<std::string>{"Kelvaro v2.7.1"});
    const std::string& doc = parts.at("word/document.xml");
    EXPECT_TRUE(wellFormed(doc));
    const std::vector<std::string> pages = pagesOf(doc);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(count(pages[0], "<w:tr>"), 8u);   // 7 rows of data, 1 of sign-off
    // Asked of the panel, since a quick session has no definitions that would say which kind the
    // reading is.
    const std::string kind = getDiff(p.ui) == 1 ? " (Differential)" : " (Single-ended)";
    char reading[64];
    std::snprintf(reading, sizeof reading, "%3.3f%s", first.imped, kind.c_str());
    const std::vector<std::string> texts = runTexts(pages[0]);
    // Seven rows of two texts plus the two sign-off labels.
    ASSERT_EQ(texts.size(), 16u);
    EXPECT_EQ((std::vector<std::string>(texts.begin(), texts.begin() + 6)),
              (std::vector<std::string>{"Serial #:", "[none]", "Test Result:", first.verdict, "Reading (Ohm):", reading}));
    EXPECT_EQ(texts[12], "Timestamp:");
    EXPECT_EQ(texts[13], "2026/DEC/14 09:05:07");
    EXPECT_EQ(runTexts(pages[1])[1], "SN<&>'02'");   // the logged serial, escaped in the XML
}

TEST_F(ReportTest, ALineThatDoesNotReadGetsAPageSayingSoAndTheOthersAreWhole)
{
    // A picture from the scripted desktop, and one beside the working directory that a path
    // climbing out of it would reach.
    const fs::path outer = p.workDir;
    // Moves the program one level down, so that ../outside.png leads out of its working directory
    // but stays inside the bench's own.
    p.workDir = outer / "work";
    fs::create_directories(p.workDir / "sessions/S/readings");
    std::ofstream(p.workDir / "sessions/S/readings/a.png", std::ios::binary) << b.desktop.panelPicture(PANEL);
    // The file really exists, so a missing picture in the report shows that the path was refused
    // and not merely that nothing was found.
    fs::copy_file(p.workDir / "sessions/S/readings/a.png", outer / "outside.png");
    handWrittenLog(std::string("sessionid,BoardID,Customer\r\n") +
                   "\"S \",\"B \",\"C \",\"P \",\"R \",\"L1\",\"t1\",\"PASS\",1,2,3,4,5,6,0,7.5,8.25,"
                   "sessions/S/readings/a.png\r\n"
                   "\"S \",\"B \",\"C \",\"P \",\"R \",\"L2\",\"t2\",\"PA\r\n"
                   "\"S \",\"B \",\"C \",\"P \",\"R \",\"L3\",\"t3\",\"FAIL\",1,2,3,4,5,6,1,0,0,../outside.png\r\n"
                   "\"S \",\"B \",\"C \",\"P \",\"R \",\"L4\",\"t4\",\"FAIL\",1,2,3,4,5,6,1,0,0,NULL\r\n"
                   "\r\n"
                   "\"S \",\"B \",\"C \",\"P \",\"R \",\"L5\",\"t5\",\"FAIL\",1,2,3,4,5,6,1,0,0,NULL\r\n");
    p.instrument.cal.channels = 2;
    ASSERT_EQ(saveReport(p), 1);

    const auto parts = report("sessions/S/_report.docx");
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(runTexts(parts.at("word/header1.xml")), std::vector<std::string>{"Q2 | Kelvaro v2.7.1"});
    EXPECT_EQ(parts.count("word/media/image1.png"), 1u);
    EXPECT_EQ(parts.count("word/media/image2.png"), 0u);   // neither "../" nor "NULL" is read
    const std::vector<std::string> pages = pagesOf(parts.at("word/document.xml"));
    // L1, the page for the broken line, L3 and L4. L5 gets none.
    ASSERT_EQ(pages.size(), 4u);   // reading stops at the empty line
    EXPECT_EQ(count(pages[0], "<w:drawing>"), 1u);
    const std::vector<std::string> first = runTexts(pages[0]);
    ASSERT_EQ(first.size(), 24u);   // a defined page, read from a lower-case header
    // The first of the six numbers is the reading, and a flag of 0 after them makes it
    // single-ended.
    EXPECT_EQ(first[11], "PASS / 1.000 (Single-ended)");
    // 8.25 is exact in binary, so one decimal is a tie, and printf rounds it to the even digit:
    // 8.2 and not 8.3.
    EXPECT_EQ(first[19], "7.5 / 8.2");
    EXPECT_EQ(first[21], "t1");
    // The page holds only the message and the line as far as it goes, without its CR. Lines are
    // counted from 1 with the header included.
    EXPECT_EQ(runTexts(pages[1]), (std::vector<std::string>{"Line 3 of the session log could not be read:",
                                                            "\"S \",\"B \",\"C \",\"P \",\"R \",\"L2\",\"t2\",\"PA"}));
    for (int k : {2, 3}) {
        EXPECT_EQ(count(pages[k], "<w:drawing>"), 0u) << k;
        EXPECT_EQ(runTexts(pages[k]).size(), 24u) << k;
        // The fifth value is the coupon. Page index 2 shows L3, so the broken line kept its place
        // and moved no later page.
        EXPECT_EQ(runTexts(pages[k])[9], "L" + std::to_string(k + 1)) << k;
    }
}

TEST_F(ReportTest, AReportThatCannotBeWrittenSaysSoAndLeavesNothingUnderItsName)
{
    // Faults at successive steps of writing a file: creating it, filling it, closing it and giving
    // it its final name. All four must end in the same result and message.
    const test::FaultCase cases[] = {
        {"cannot create", {.create = true}, -1, ""},
        {"disk full", {.writeLimit = 100}, -1, ""},
        {"close fails", {.close = true}, -1, ""},
        {"rename fails", {.rename = true}, -1, ""},
    };
    handWrittenLog(std::string(kQuickHeader) + "\"SN\",\"t\",\"PASS\",1,2,3,4,5,6,1,NULL\n");
    for (const test::FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        p.fileFaults = c.faults;
        // Without this the message of the case before would still be in the box, and the exact
        // comparison would fail.
        clearLog();
        EXPECT_EQ(saveReport(p), c.result);
        EXPECT_EQ(b.log(), "> ERROR #2051: Cannot write report. Please verify that the session directory can be "
                           "written.\n");
        // Counts whatever lies in the directory, so a half-written file under a temporary name
        // would be noticed as well as a report.
        EXPECT_EQ(std::distance(fs::directory_iterator(p.workDir / "sessions/S"), fs::directory_iterator()), 1)
            << "only the log";
    }
    // Lifted before the next check, so that its error can only come from the missing log.
    p.fileFaults = {};

    clearLog();
    std::snprintf(s.logPath, sizeof s.logPath, "sessions/S/gone.csv");
    // A result and a message of their own: -2 for a log that cannot be read, -1 for a report that
    // cannot be written.
    EXPECT_EQ(saveReport(p), -2);
    EXPECT_EQ(b.log(), "> ERROR #2052: Cannot open last log file.\n");
    EXPECT_FALSE(fs::exists(p.workDir / "sessions/S/_report.docx"));

    // A session closed without a report written keeps REPORT hidden: it would open nothing.
    // The session is closed all the same; the result says its report is missing.
    ASSERT_EQ(startQuickSession(p), 1);
    logReading();
    // Set only after the reading has been logged, so the fault meets nothing but the closing of
    // the session.
    p.fileFaults.rename = true;
    ASSERT_EQ(closeSession(p), -1);
    EXPECT_EQ(s.active, SessionKind::None);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_VIEWREPORT));
    EXPECT_FALSE(fs::exists(p.workDir / "sessions/20261214_090507/_report.docx"));
}

// A session's report made again from its log on disk, after the tree was moved elsewhere:
// the same pages, beside the log; pictures only from under the directory the session ran in.
TEST_F(ReportTest, TheReportOfALogOnDiskIsMadeAgainWhereverTheSessionLies)
{
    runDefinedSession("Session definition\nLot 42|BRD 7|Acme|PN-100|B|SE50,DIFF100,DIFF90|50,100,90|0,1,1|10,7.5,10|"
                      "5,4.5,4|0,6,5\n");
    // A copy kept from before the move, to compare with the document made later.
    const std::string pages = report("sessions/Lot 42/BRD 7_report.docx").at("word/document.xml");
    fs::create_directories(p.workDir / "archive/run1");
    fs::rename(p.workDir / "sessions", p.workDir / "archive/run1/sessions");
    const fs::path dir = p.workDir / "archive/run1/sessions/Lot 42";
    // Removed so that the report found afterwards can only be the new one.
    fs::remove(dir / "BRD 7_report.docx");

    // Goes in as a relative path, while the report's path is expected back in full. A channel
    // count of 0 leaves the model out of the header.
    const RemadeReport made = remakeReport("archive/run1/sessions/Lot 42/BRD 7_log.csv", 0, p.fileFaults);
    ASSERT_EQ(made.result, 1) << made.error;
    EXPECT_EQ(made.reportPath, (dir / "BRD 7_report.docx").string());
    EXPECT_EQ(made.missingPictures, 0);
    auto parts = unzip(dir / "BRD 7_report.docx");
    ASSERT_FALSE(parts.empty());
    // The whole main part must match, including the picture numbers and relationships, although
    // the log still names the pictures by their paths from before the move.
    EXPECT_EQ(parts.at("word/document.xml"), pages);
    EXPECT_EQ(runTexts(parts.at("word/header1.xml")), std::vector<std::string>{"Kelvaro v2.7.1"});

    // A line naming a picture outside that directory, which is there: not read.
    fs::copy_file(dir / "readings" / fs::directory_iterator(dir / "readings")->path().filename(),
                  p.workDir / "archive/outside.png");
    // Appends a fourth reading. From archive/run1, where the session tree now lies, its path leads
    // to the copy just made.
    std::ofstream(dir / "BRD 7_log.csv", std::ios::app)
        << "\"S \",\"B \",\"C \",\"P \",\"R \",\"L\",\"t\",\"PASS\",1,2,3,4,5,6,0,0,0,../outside.png\n";
    // The report of the first call is still there, so this one must replace it.
    const RemadeReport again = remakeReport(dir / "BRD 7_log.csv", 4, p.fileFaults);
    ASSERT_EQ(again.result, 1) << again.error;
    // The refused picture is counted but is no error: its reading keeps a page, the fourth,
    // without an image.
    EXPECT_EQ(again.missingPictures, 1);
    parts = unzip(dir / "BRD 7_report.docx");
    EXPECT_EQ(pagesOf(parts.at("word/document.xml")).size(), 4u);
    EXPECT_EQ(parts.count("word/media/image4.png"), 0u);
    EXPECT_EQ(runTexts(parts.at("word/header1.xml")), std::vector<std::string>{"Q4 | Kelvaro v2.7.1"});
}

TEST_F(ReportTest, AReportThatCannotBeMadeAgainSaysWhyAndLeavesNothing)
{
    // A directory whose name passes for a log, so the refusal has to come from the kind of file.
    fs::create_directories(p.workDir / "sessions/S/dir_log.csv");
    // Opening a named pipe for reading normally waits for a writer, and none ever comes here, so
    // the test would hang if its kind went unnoticed.
    ASSERT_EQ(mkfifo((p.workDir / "sessions/S/fifo_log.csv").c_str(), 0600), 0);
    std::ofstream(p.workDir / "sessions/S/_log.csv") << kQuickHeader << "\"SN\",\"t\",\"PASS\",1,2,3,4,5,6,1,NULL\n";
    // The directory with its closing slash, as the messages show it in full. Inside this test the
    // name hides the fixture's s.
    const std::string s = (p.workDir / "sessions/S/").string();
    // The results tell the stages apart: -3 for a name that is no log's, -2 for a log that cannot
    // be opened, -1 for a report that cannot be written.
    const struct {
        const char* log;
        FileFaults faults;
        int result;
        std::string error;
    } cases[] = {
        {"sessions/S/_report.docx", {}, -3,
         "sessions/S/_report.docx is not a session log: its name does not end in \"_log.csv\"."},
        {"sessions/S/gone_log.csv", {}, -2,
         "Cannot open the session log " + s + "gone_log.csv: No such file or directory."},
        {"sessions/S/fifo_log.csv", {}, -2, "Cannot open the session log " + s + "fifo_log.csv. It is a named pipe, not a regular file."},
        {"sessions/S/dir_log.csv", {}, -2, "Cannot open the session log " + s + "dir_log.csv. It is a folder, not a regular file."},
        {"sessions/S/_log.csv", {.rename = true}, -1,
         "Cannot write the report " + s + "_report.docx. Please verify that the session directory can be written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const RemadeReport made = remakeReport(c.log, 4, c.faults);
        EXPECT_EQ(made.result, c.result);
        EXPECT_EQ(made.error, c.error);
    }
    // The directory, the pipe and the one real log; no report and no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.workDir / "sessions/S"), fs::directory_iterator()), 3);
}

TEST_F(ReportTest, ReportOpensTheLastReportInTheDesktopsApplication)
{
    ASSERT_EQ(startQuickSession(p), 1);
    logReading();
    ASSERT_EQ(closeSession(p), 1);
    EXPECT_EQ(showReport(p), 1);
    const auto opened = b.desktop.askedOf(ScriptedDesktop::Kind::OpenDocument);
    ASSERT_EQ(opened.size(), 1u);
    // The application gets the full path, while the message in the log further down gives it
    // relative to the working directory.
    EXPECT_EQ(opened[0].text, (p.workDir / "sessions/20261214_090507/_report.docx").string());

    // No application for it: the log says where the report is.
    const std::string log = b.log();
    b.desktop.openAnswers = {false};
    // Still 1: having no application is reported in the message box and does not count as a
    // failure of the call.
    EXPECT_EQ(showReport(p), 1);
    EXPECT_EQ(b.log(), log + "> No application opened the report sessions/20261214_090507/_report.docx.\n");
}

// LibreOffice converts the reports to PDF; poppler reads the pages back.
// The statistics page, last: the table of coupon classes with the voided reading left out, a
// class of one reading with "n/a"s, and a chart for each class of two readings or more.
TEST_F(ReportTest, TheStatisticsPageSummarizesEachClassWithoutTheVoidedReading)
{
    classSession();
    // The program keeps a pointer to it, so it has to live as long as reports with charts are
    // made.
    RecordingPainter painter;
    p.chartPainter = &painter;
    p.state.prefs.reportStatistics = true;
    ASSERT_EQ(saveReport(p), 1);
    const std::vector<std::string> pages = pagesOf(report("sessions/S/_report.docx").at("word/document.xml"));
    // One page for each of the 11 readings, the voided one included, and the statistics behind
    // them.
    ASSERT_EQ(pages.size(), kClassReadings + 1u);
    const std::string& last = pages.back();
    // The page of the sixth reading, the 80 Ohm one: it stays in the report, marked with the
    // reason from the voids file.
    EXPECT_NE(pages[5].find("VOID: wrong coupon"), std::string::npos);
    // SE50 and DIFF100 get a chart, while L3 with its single reading gets none.
    EXPECT_EQ(count(last, "<w:drawing>"), 2u);
    EXPECT_EQ(painter.asked, (std::vector<std::string>{"SE50 50 Ohm SE", "DIFF100 100 Ohm DIFF"}));
    std::vector<std::string> expected = {"Statistics"};
    expected.push_back("Readings by coupon class, voided readings left out; limits and sigma from the I-MR chart.");
    for (const char* column : {"Class", "N", "Mean", "SD", "Min", "Max", "Range", "% PASS", "Cp", "Cpk", "LCL", "UCL",
                               "Rules broken"})
        expected.push_back(column);
    // SE50 without the 80: mean 50, MR-bar 1.0, so sigma 1 / 1.128, Cp 10 / (6 sigma), limits 50 -/+ 3 sigma.
    for (const char* figure : {"SE50 50 \u03a9 SE", "6", "50.000", "0.707", "49.000", "51.000", "2.000", "100.0", "1.88",
                               "1.88", "47.340", "52.660", "0"})
        expected.push_back(figure);
    // The moving ranges are 1 and 2, so their mean is 1.5 and sigma 1.5 / 1.128 = 1.330. That puts
    // the limits at 100 -/+ 3.989, and Cp is 20 / (6 sigma) = 2.51.
    for (const char* figure : {"DIFF100 100 \u03a9 DIFF", "3", "100.000", "1.000", "99.000", "101.000", "2.000", "100.0",
                               "2.51", "2.51", "96.011", "103.989", "0"})
        expected.push_back(figure);
    // One reading has a mean, a range of zero and a pass rate, but no deviation and no moving
    // range, so everything built on sigma is "n/a".
    for (const char* figure : {"L3 50 \u03a9 SE", "1", "50.200", "n/a", "50.200", "50.200", "0.000", "100.0", "n/a", "n/a",
                               "n/a", "n/a", "n/a"})
        expected.push_back(figure);
    expected.push_back("Run rules:");
    for (const char* rule : {"1: one point beyond 3 sigma", "2: nine in a row on one side of the centre line",
                             "3: six in a row rising or falling", "4: two of three beyond 2 sigma on one side"})
        expected.push_back(rule);
    EXPECT_EQ(runTexts(last), expected);

    // Made again without a painter: the same page with the table alone.
    const RemadeReport made = remakeReport(p.workDir / "sessions/S/_log.csv", 0, p.fileFaults, nullptr, {}, {}, {true, nullptr});
    ASSERT_EQ(made.result, 1) << made.error;
    const std::vector<std::string> again = pagesOf(unzip(made.reportPath).at("word/document.xml"));
    ASSERT_EQ(again.size(), kClassReadings + 1u);
    EXPECT_EQ(count(again.back(), "<w:drawing>"), 0u);
    // The table must not depend on the painter: the texts are the same with the charts gone.
    EXPECT_EQ(runTexts(again.back()), expected);
}

// report_statistics in kelvaro.ini: the page only when on; off, missing or refused, every part
// of the document is byte for byte the one made without the preference.
TEST_F(ReportTest, TheStatisticsPageIsThereOnlyWhenThePreferenceIsOn)
{
    classSession();
    // Given in every case, so that only the preference decides whether the page appears.
    RecordingPainter painter;
    p.chartPainter = &painter;
    // Made before any kelvaro.ini has been loaded: the reference for the cases without the page.
    ASSERT_EQ(saveReport(p), 1);
    const auto without = report("sessions/S/_report.docx");
    struct Case {
        const char* ini;
        int loaded;
        bool page;
    };
    // ON in capitals must count as on. A value that is refused makes loading return -1 and leaves
    // the page off.
    for (const Case& c : {Case{"report_statistics = off\n", 1, false}, Case{"report_statistics = ON\n", 1, true},
                          Case{"# none\n", 1, false}, Case{"report_statistics = maybe\n", -1, false}}) {
        SCOPED_TRACE(c.ini);
        // Back to the defaults for each case, or the setting from the ON case would carry over
        // into the ones after it.
        p.state.prefs = {};
        std::ofstream(p.workDir / "kelvaro.ini") << c.ini;
        EXPECT_EQ(loadPreferences(p), c.loaded);
        // Reads the preference from the directory itself, without the program's state, and must
        // agree with what was loaded.
        EXPECT_EQ(reportStatisticsIn(p.workDir), c.page);
        ASSERT_EQ(saveReport(p), 1);
        const auto parts = report("sessions/S/_report.docx");
        if (c.page) {
            EXPECT_EQ(pagesOf(parts.at("word/document.xml")).size(), kClassReadings + 1u);
            // The readings have no pictures, so the two charts are the document's only images and
            // take the numbers 1 and 2.
            EXPECT_EQ(parts.count("word/media/image2.png"), 1u);
        } else {
            // Compares the maps whole, so an extra part or a single changed byte fails.
            EXPECT_EQ(parts, without);
        }
    }
}

// Each conversion has a profile of its own: a second one sharing a profile could hand its work
// to the first instance while that is ending, and return before converting.
void convertToPdf(const fs::path& work, const fs::path& dir, const std::vector<std::string>& documents,
                  const std::vector<std::string>& environment = {})
{
    // Static, so the profile number goes on rising over all calls in the process and no directory
    // name comes twice.
    static int conversions = 0;
    // env takes NAME=value settings before the program's name, which gives one conversion its own
    // environment without changing the test's. With no settings it just starts soffice.
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.insert(args.end(), {
        "soffice", "-env:UserInstallation=file://" + (work / ("profile" + std::to_string(++conversions))).string(),
        "--headless", "--convert-to", "pdf", "--outdir", dir.string()});
    // The documents come last, after the options. Each PDF takes its document's file name, so two
    // documents of the same name must not share a dir.
    args.insert(args.end(), documents.begin(), documents.end());
    EXPECT_EQ(run(args, work / "soffice.txt"), 0) << readFile(work / "soffice.txt");
}

// A fontconfig setup whose one face is DejaVu Sans, given for every face asked for: the widest
// common sans-serif face standing in for the report's Arial, as on a machine without Arial or a
// face made to its metrics.
std::string onlyDejaVuSans(const fs::path& work)
{
    const fs::path conf = work / "fonts.conf";
    // The match rule replaces the family asked for before a face is looked up, so whatever the
    // document names becomes DejaVu Sans. The cache goes into the work directory, apart from the
    // machine's own.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                           "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>"
                        << (work / "fontcache").string()
                        << "</cachedir>\n<match target=\"pattern\"><edit name=\"family\" mode=\"assign\" "
                           "binding=\"strong\"><string>DejaVu Sans</string></edit></match>\n</fontconfig>\n";
    // In the NAME=value form that convertToPdf hands to env.
    return "FONTCONFIG_FILE=" + conf.string();
}

// The word processor lays the statistics out as the last page: the table with both classes'
// figures, each on one line whatever sans-serif face stands for Arial, and their two charts after it.
TEST_F(ReportTest, AWordProcessorShowsTheStatisticsAsTheLastPage)
{
    classSession();
    RecordingPainter painter;
    p.chartPainter = &painter;
    p.state.prefs.reportStatistics = true;
    ASSERT_EQ(saveReport(p), 1);
    const struct {
        const char* fonts;
        std::vector<std::string> environment;
    } setups[] = {{"the machine's fonts", {}}, {"DejaVu Sans for Arial", {onlyDejaVuSans(p.workDir)}}};
    int n = 0;
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.fonts);
        // Both rounds convert the same document and so give the same PDF name; a directory each
        // keeps the second from reading the first one's result.
        const fs::path dir = p.workDir / ("pdf" + std::to_string(++n));
        convertToPdf(p.workDir, dir, {(p.workDir / "sessions/S/_report.docx").string()}, setup.environment);
        const fs::path pdf = dir / "_report.pdf";
        ASSERT_EQ(run({"pdfinfo", pdf.string()}, p.workDir / "info.txt"), 0);
        const std::string info = readFile(p.workDir / "info.txt");
        const size_t at = info.find("Pages:");
        ASSERT_NE(at, std::string::npos) << info;
        const std::string last = std::to_string(kClassReadings + 1);
        // More pages than this would mean that a reading's page or the statistics had run over
        // onto another sheet.
        EXPECT_EQ(std::stoul(info.substr(at + 6)), kClassReadings + 1u) << info;
        // -f and -l limit the output to the last page, so a figure found in the text cannot come
        // from a reading's page.
        ASSERT_EQ(run({"pdftotext", "-layout", "-f", last, "-l", last, pdf.string(), (p.workDir / "text.txt").string()},
                      p.workDir / "pdftotext.txt"),
                  0);
        const std::string text = readFile(p.workDir / "text.txt");
        // A figure broken over two lines would not be found as one string. The column title "Rules
        // broken" may wrap, so its words are looked for one by one.
        for (const char* words : {"Statistics", "SE50 50 \u03a9 SE", "DIFF100 100 \u03a9 DIFF", "L3 50 \u03a9 SE",
                                  "50.000", "0.707", "1.88", "47.340", "52.660", "100.000", "2.51", "n/a", "Rules",
                                  "broken", "Run rules:", "one point beyond 3 sigma"})
            EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
        ASSERT_EQ(run({"pdfimages", "-list", "-f", last, "-l", last, pdf.string()}, p.workDir / "images.txt"), 0);
        // The list starts with two heading lines, followed by a line for each of the two charts.
        EXPECT_EQ(test::lines(readFile(p.workDir / "images.txt")).size(), 2u + 2u);
        if (!setup.environment.empty()) {
            // The stand-in is the face the page was set in.
            ASSERT_EQ(run({"pdffonts", "-f", last, "-l", last, pdf.string()}, p.workDir / "fonts.txt"), 0);
            const std::string fonts = readFile(p.workDir / "fonts.txt");
            EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
            // Liberation Sans has Arial's metrics; finding it would mean that the font setup had
            // no effect and the wide face was never tried.
            EXPECT_EQ(fonts.find("Liberation"), std::string::npos) << fonts;
        }
    }
}

TEST_F(ReportTest, AWordProcessorReadsTheReportsPageByPage)
{
    runDefinedSession();
    ASSERT_EQ(startQuickSession(p), 1);
    logReading();
    p.ui.setText(PANEL, PANEL_SERIAL, "SN-002");
    logReading();
    ASSERT_EQ(closeSession(p), 1);
    handWrittenLog(std::string(kQuickHeader) + "\"A\",\"t1\",\"PASS\",1,2,3,4,5,6,1,NULL\n" + "garbage\n" +
                   "\"C\",\"t3\",\"FAIL\",1,2,3,4,5,6,0,NULL\n");
    ASSERT_EQ(saveReport(p), 1);

    const fs::path out = p.workDir / "pdf";
    fs::create_directories(out);
    const std::string reports[] = {"sessions/LOT-42/BRD-7_report.docx", "sessions/20261214_090507/_report.docx"};
    // Copied under a name of its own, since both this report and the quick session's are called
    // _report.docx.
    fs::copy_file(p.workDir / "sessions/S/_report.docx", p.workDir / "malformed_report.docx");
    const auto convert = [&](const fs::path& dir, const std::vector<std::string>& documents) {
        convertToPdf(p.workDir, dir, documents);
    };
    // Two documents in one call, which a single soffice run converts one after the other.
    convert(out, {(p.workDir / reports[0]).string(), (p.workDir / "malformed_report.docx").string()});
    // The quick report has the same file name as the hand-written one: a directory of its own.
    convert(out / "quick", {(p.workDir / reports[1]).string()});

    // The page count, each page's text and pictures of one converted report.
    const auto read = [&](const fs::path& pdf, size_t pages, int picturePages) {
        // Names the PDF in any failure. An ASSERT that fails in this lambda leaves only the
        // lambda, and the test goes on.
        SCOPED_TRACE(pdf.string());
        ASSERT_EQ(run({"pdfinfo", pdf.string()}, p.workDir / "info.txt"), 0);
        const std::string info = readFile(p.workDir / "info.txt");
        const size_t at = info.find("Pages:");
        ASSERT_NE(at, std::string::npos) << info;
        // Six is the length of "Pages:"; stoul skips the blanks in front of the number itself.
        EXPECT_EQ(std::stoul(info.substr(at + 6)), pages) << info;
        ASSERT_EQ(run({"pdfimages", "-list", pdf.string()}, p.workDir / "images.txt"), 0);
        EXPECT_EQ(test::lines(readFile(p.workDir / "images.txt")).size(), 2u + picturePages);
        // Leaves the text in text.txt, where pageTexts picks it up, so read has to be called first
        // for each PDF.
        ASSERT_EQ(run({"pdftotext", pdf.string(), (p.workDir / "text.txt").string()}, p.workDir / "pdftotext.txt"), 0);
    };
    const auto pageTexts = [&] {
        std::vector<std::string> pages;
        std::string text = readFile(p.workDir / "text.txt");
        // pdftotext ends every page with a form feed, so each one found closes a page and nothing
        // is left over after the last.
        for (size_t at; (at = text.find('\f')) != std::string::npos; text.erase(0, at + 1))
            pages.push_back(text.substr(0, at));
        return pages;
    };

    // Three readings with a panel picture each: three pages and three images.
    read(out / "BRD-7_report.pdf", 3, 3);
    std::vector<std::string> pages = pageTexts();
    ASSERT_EQ(pages.size(), 3u);
    for (const std::string& page : pages)
        for (const char* text : {"Q4 | Kelvaro v2.7.1", "Session ID:", "LOT-42", "Part / Rev:", "PN-100",
                                 "Trace Width / Spacing:", "Timestamp:", "Completed by:", "Reviewed by:"})
            EXPECT_NE(page.find(text), std::string::npos) << text << " in\n" << page;
    EXPECT_NE(pages[0].find("50.000 (Single-ended)"), std::string::npos) << pages[0];
    EXPECT_NE(pages[2].find("DIFF90"), std::string::npos) << pages[2];

    read(out / "quick" / "_report.pdf", 2, 2);
    pages = pageTexts();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("[none]"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("SN-002"), std::string::npos) << pages[1];
    EXPECT_NE(pages[1].find("Serial #:"), std::string::npos) << pages[1];

    // The unreadable line has a page of its own between the two readings, and as both of those log
    // NULL there is no image.
    read(out / "malformed_report.pdf", 3, 0);
    pages = pageTexts();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0].find("Reading (Ohm):"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Line 3 of the session log could not be read:"), std::string::npos) << pages[1];
    // The reading after the broken line is whole: its first number is 1 and its flag 0.
    EXPECT_NE(pages[2].find("1.000 (Single-ended)"), std::string::npos) << pages[2];
}

}  // namespace
}  // namespace kelvaro
