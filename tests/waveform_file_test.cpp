// Stored waveform files: the exact text, store and recall on a started program, the locks,
// refused files and write faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/waveform_text.h"
#include "program/accessors.h"
#include "program/acquisition.h"
#include "program/callbacks.h"
#include "program/references.h"
#include "program/settings_file.h"
#include "program/waveform_file.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDesktop::Kind;
using test::lines;
using test::readFile;

// A final empty field is dropped, since getline finds nothing after the last comma: "a,,b" gives
// three fields, "a,b," gives two, and an empty line gives none.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    return out;
}

// The members are initialised in the order they stand: b must exist before p can be started from
// it, and s refers into p's state. Each test therefore gets its own started program, and s follows
// every change the program makes to its settings.
struct WaveformFileTest : testing::Test {
    test::ProgramBench b;
    Program& p = b.start();
    SettingsState& s = p.state.settings;

    // AStoreThatFailsReportsItAndKeepsThePreviousFile writes here before any store, so the tests
    // count on the folder being there once the program has started.
    std::string path(const char* name) { return (p.workDir / "waveforms" / name).string(); }
    // The answer is queued before the call because storeWaveform asks for the file while it runs;
    // with no answer queued the dialog counts as cancelled and the result is -1. Returns
    // storeWaveform's own result, 1 on success.
    int store(const char* name)
    {
        b.desktop.fileAnswers.push_back(path(name));
        return storeWaveform(p);
    }
    // Takes a full path where store() takes a bare name, so callers wrap the name in path().
    int recall(const std::string& file)
    {
        b.desktop.fileAnswers.push_back(file);
        return recallWaveform(p);
    }
    // The tests compare the whole message text, so whatever was reported earlier has to be emptied
    // before the step under test.
    void clearLog() { p.ui.setText(PANEL, PANEL_MESSAGE, ""); }
};

TEST_F(WaveformFileTest, AStoredFileHasTheHeaderAndTheCurrentTraceIn1025Lines)
{
    // The serial only feeds the name the dialog offers, C17.kelvaro; the file is written under the
    // name the dialog answers, c17.kelvaro.
    p.ui.setText(PANEL, PANEL_SERIAL, "C17");
    clearLog();
    ASSERT_EQ(store("c17.kelvaro"), 1);
    EXPECT_EQ(b.log(), "> Kelvaro waveform file saved successfully.\n");

    // at(0) throws when no dialog was asked, so a store that skips it fails the test here instead
    // of reading past the end.
    const auto dialog = b.desktop.askedOf(Kind::FileDialog).at(0);
    EXPECT_EQ(dialog.title, "Select File to Save");
    EXPECT_EQ(dialog.dialog.defaultName, "C17.kelvaro");
    EXPECT_EQ(dialog.dialog.defaultDirectory, (p.workDir / "waveforms").string());
    EXPECT_EQ(dialog.dialog.typeList, "Kelvaro Waveform (*.kelvaro)");
    EXPECT_TRUE(dialog.dialog.save);

    const std::vector<std::string> l = lines(readFile(path("c17.kelvaro")));
    // One header line and 1024 points.
    ASSERT_EQ(l.size(), 1025u);
    // A differential waveform with the filter off, on the Q4's defaults and dielectric 2.3.
    EXPECT_EQ(l[0], "3,2,110.000,150.000,200,0,0,1,0.000,250.000,2.300,0.000,132.000,144.000,90.000,110.000");
    // Counted from 0, field 7 is the channel flag, 1 for differential, and field 5 the filter
    // switch.
    const auto f = fields(l[0]);
    ASSERT_EQ(f.size(), 16u);
    EXPECT_EQ(f[7], "1");
    EXPECT_EQ(f[5], "0");
    char point[64];
    std::snprintf(point, sizeof point, "%3.10f,%3.10f", p.state.wfm.wfmDataX[1023], p.state.wfm.wfmDataCombined[0][1023]);
    EXPECT_EQ(l[1024], point);
}

TEST_F(WaveformFileTest, DialogsOfStoreAndRecallShareTheirFirstFolderAndCancelQuietly)
{
    // Emptied first, so that the empty log at the end shows that neither cancelled dialog reported
    // anything.
    clearLog();
    EXPECT_EQ(storeWaveform(p), -1);   // no answer queued: cancelled
    EXPECT_EQ(recallWaveform(p), -1);
    const auto asked = b.desktop.askedOf(Kind::FileDialog);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].dialog.defaultName, "20261214_090507.kelvaro");   // no serial: the date and time
    EXPECT_EQ(asked[1].title, "Select File to Retrieve");
    EXPECT_FALSE(asked[1].dialog.save);
    EXPECT_EQ(asked[1].dialog.defaultDirectory, "");
    EXPECT_EQ(b.log(), "");
}

// Stored with settings off their defaults, then recalled after Reset Defaults: the settings come
// back and the stored trace is drawn beside (not instead of) where the live trace goes.
TEST_F(WaveformFileTest, StoreThenRecallGivesBackTheSettingsAndTheTrace)
{
    // Every value here has at most three decimals, because the header rounds its real numbers to
    // three; a finer value would not come back equal.
    setZero(p, 2.5);
    setXStart(p.ui, p.state.settings, 112.5);
    setXEnd(p.ui, p.state.settings, 148.25);
    setCouponStart(p.ui, p.state.settings, 131.0);
    setCouponEnd(p.ui, p.state.settings, 143.5);
    setLimitMin(p.ui, 92.0);
    setLimitMax(p.ui, 108.0);
    setFilter(p.ui, 1);
    setFilterWidth(p.ui, p.state.settings, 150);
    setDiel(p.ui, p.state.settings, 3.1);
    s.testMode = 5;
    // Copies, taken before the store, so that the reset and the recall cannot alter what the
    // recalled points are compared with.
    const Record x = p.state.wfm.wfmDataX;
    const Record y = p.state.wfm.wfmDataCombined[0];
    ASSERT_EQ(store("round.kelvaro"), 1);

    resetSettings(p);
    // Put to 0 by hand, so that the 5 expected below can only have come from the file.
    s.testMode = 0;
    clearLog();
    ASSERT_EQ(recall(path("round.kelvaro")), 1);
    EXPECT_EQ(b.log(), "> Kelvaro waveform file retrieved successfully.\n");
    EXPECT_EQ(s.xZero, 2.5);
    EXPECT_NEAR(s.xStart, 112.5, 1e-9);
    EXPECT_NEAR(s.xEnd, 148.25, 1e-9);
    EXPECT_NEAR(s.couponStart, 131.0, 1e-9);
    EXPECT_NEAR(s.couponEnd, 143.5, 1e-9);
    // The panel field counts from the zero while s.xStart holds the absolute position: 112.5 - 2.5
    // = 110.0.
    EXPECT_DOUBLE_EQ(getXStart(p.ui), 110.0);
    EXPECT_EQ(getLimitMin(p.ui), 92.0);
    EXPECT_EQ(getLimitMax(p.ui), 108.0);
    EXPECT_EQ(getFilter(p.ui), 1);
    EXPECT_EQ(s.filterWidth, 150);
    EXPECT_NEAR(s.dielK, 3.1, 1e-9);
    EXPECT_EQ(s.testMode, 5);
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
    EXPECT_EQ(p.ui.textBackground(PANEL, PANEL_XSTART), makeColor(233, 233, 113));
    // The first, a middle and the last point. Rounding to ten decimals moves a value by at most
    // 0.00000000005, well inside the tolerance.
    for (int i : {0, 500, 1023}) {
        EXPECT_NEAR(p.state.stored.wfmRecallX[static_cast<size_t>(i)], x[static_cast<size_t>(i)], 1e-9);
        EXPECT_NEAR(p.state.stored.wfmRecall[static_cast<size_t>(i)], y[static_cast<size_t>(i)], 1e-9);
    }

    // A reference, so that the checks after acquire() see the new handles. A handle of 0 means
    // that no such plot is drawn: the recall removes the live trace and the acquisition brings it
    // back.
    const PlotHandles& h = p.state.plots;
    EXPECT_EQ(h.livePlot, 0);
    ASSERT_NE(h.storedPlot, 0);
    const auto stored = p.ui.plot(PANEL, PANEL_WAVEFORM, h.storedPlot);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->colour, makeColor(233, 113, 233));
    EXPECT_EQ(stored->width, LineWidth::Thick);
    EXPECT_TRUE(stored->snapExcluded);
    EXPECT_EQ(stored->count, 1024);

    // The next acquisition draws the live trace beside it and leaves the y axis alone.
    s.ymax = 180.0;
    acquire(p, 1);
    EXPECT_NE(h.livePlot, 0);
    EXPECT_TRUE(p.ui.plot(PANEL, PANEL_WAVEFORM, h.storedPlot));
    GraphState g;
    ASSERT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
    // s.ymax was set to 180 after the recall, so an acquisition that rescaled the axis would show
    // 180 here.
    EXPECT_EQ(g.yMax, 250.0);
}

// The locks: what would change the recalled trace's meaning is dimmed until it is cleared;
// the channel items follow the file's channel.
TEST_F(WaveformFileTest, RecallLocksTheControlsAndClearUnlocksThem)
{
    // The menu choices below act through the callbacks, so these must be registered first; the
    // other tests in this fixture call the functions directly.
    registerCallbacks(p);
    ASSERT_EQ(store("diff.kelvaro"), 1);
    setChan(p, kChanCh2);
    ASSERT_EQ(store("se.kelvaro"), 1);
    // Back to differential, so that the recall of the single-ended file has to change the channel
    // itself.
    setChan(p, kChanDiff);

    const int controls[] = {PANEL_XEND,      PANEL_XSTART,      PANEL_DIEL,     PANEL_FILTER,  PANEL_FILTERWIDTH,
                            PANEL_COUPONEND, PANEL_COUPONSTART, PANEL_LIMITMIN, PANEL_LIMITMAX};
    const int items[] = {MENUBAR_FILE_STORE,    MENUBAR_FILE_RESETSETTINGS, MENUBAR_CAL_SETZERO,
                         MENUBAR_CAL_RESETZERO, MENUBAR_CAL_COUPONOPEN,     MENUBAR_CAL_RESETCOUPON};
    // Clear runs opposite to the items listed above: dimmed while nothing is recalled, enabled
    // while they are locked.
    EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_FILE_CLEAR));

    // A single-ended file stored on CH2+ comes back on CH1+.
    ASSERT_EQ(recall(path("se.kelvaro")), 1);
    // The file tells differential from single-ended but not which single-ended channel was used,
    // so CH1 is taken and both single-ended items stay enabled.
    EXPECT_EQ(checkedChannel(p.ui), kChanCh1);
    EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_CHANNEL_DIFF));
    EXPECT_FALSE(p.ui.isMenuDimmed(MENUBAR_CHANNEL_CH1));
    EXPECT_FALSE(p.ui.isMenuDimmed(MENUBAR_CHANNEL_CH2));
    ASSERT_EQ(recall(path("diff.kelvaro")), 1);   // replaces the trace, keeps the locks
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
    EXPECT_FALSE(p.ui.isMenuDimmed(MENUBAR_CHANNEL_DIFF));
    EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_CHANNEL_CH1));
    EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_CHANNEL_CH2));
    // Six would mean that the first recalled trace was still drawn under the second.
    EXPECT_EQ(p.ui.plotCount(PANEL, PANEL_WAVEFORM), 5);   // the mask's four and the recalled trace
    for (int c : controls) EXPECT_TRUE(p.ui.isDimmed(PANEL, c)) << c;
    for (int i : items) EXPECT_TRUE(p.ui.isMenuDimmed(i)) << i;
    EXPECT_FALSE(p.ui.isMenuDimmed(MENUBAR_FILE_CLEAR));

    // Store Waveform is dimmed: choosing it does nothing, so a recalled trace is not stored again.
    const size_t dialogs = b.desktop.askedOf(Kind::FileDialog).size();
    p.ui.menuSelected(MENUBAR_FILE_STORE);
    EXPECT_EQ(b.desktop.askedOf(Kind::FileDialog).size(), dialogs);

    clearLog();
    p.ui.menuSelected(MENUBAR_FILE_CLEAR);
    EXPECT_EQ(p.state.plots.storedPlot, 0);
    // The filter width has a second reason to be dimmed, the filter being off, so unlocking must
    // restore each control's own state and not simply enable them all.
    for (int c : controls) EXPECT_EQ(p.ui.isDimmed(PANEL, c), c == PANEL_FILTERWIDTH) << c;   // filter off
    for (int i : items) EXPECT_FALSE(p.ui.isMenuDimmed(i)) << i;
    for (int i : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2}) EXPECT_FALSE(p.ui.isMenuDimmed(i));
    EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_FILE_CLEAR));
    EXPECT_EQ(b.log(), "> Stored Kelvaro data cleared from plot.\n");

    // Clear without a recalled trace still unlocks and says so.
    clearLog();
    EXPECT_EQ(clearWaveform(p), 1);
    EXPECT_EQ(b.log(), "> Stored Kelvaro data cleared from plot.\n");
}

// A file whose y unit is not Ohm changes nothing but the test-mode word.
TEST_F(WaveformFileTest, AFileNotInOhmChangesOnlyTheTestMode)
{
    ASSERT_EQ(store("ohm.kelvaro"), 1);
    std::string text = readFile(path("ohm.kelvaro"));
    // Only the header is replaced; its newline and the points stay, so the file is sound apart
    // from its y unit, 1 instead of 2. Nearly all the other values differ from the defaults, so
    // one applied by mistake would show: the lower limit would read 40 instead of 90.
    text.replace(0, text.find('\n'), "3,1,100.000,120.000,35,1,9,0,0.000,150.000,4.000,1.000,101.000,110.000,40.000,60.000");
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before it is recalled.
    std::ofstream(path("rho.kelvaro"), std::ios::binary) << text;

    // A copy is needed because s refers to the live settings and would change along with them.
    const SettingsState before = s;
    const int active = p.state.plots.livePlot;
    clearLog();
    EXPECT_EQ(recall(path("rho.kelvaro")), -4);
    EXPECT_EQ(b.log(), "> ERROR #2174: Data not in Ohms. Aborting recall.\n");
    EXPECT_EQ(s.testMode, 9);
    EXPECT_EQ(s.xStart, before.xStart);
    EXPECT_EQ(s.dielK, before.dielK);
    EXPECT_EQ(getLimitMin(p.ui), 90.0);
    EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
    EXPECT_EQ(p.state.plots.livePlot, active);
    EXPECT_EQ(p.state.plots.storedPlot, 0);
    EXPECT_FALSE(p.ui.isMenuDimmed(MENUBAR_FILE_STORE));
}

// A file that does not read in full, or whose settings could not be set, is refused before
// anything is applied: no setting, plot or lock changes.
TEST_F(WaveformFileTest, AFileThatDoesNotReadOrHoldsInvalidSettingsIsRefusedWhole)
{
    ASSERT_EQ(store("good.kelvaro"), 1);
    const std::string good = readFile(path("good.kelvaro"));
    const size_t headerEnd = good.find('\n') + 1;
    const std::string points = good.substr(headerEnd);
    const std::string header = good.substr(0, headerEnd);
    auto firstLines = [&](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
        return good.substr(0, at);
    };
    const std::string nanPoint = firstLines(4) + "nan,1\n" + good.substr(firstLines(5).size());

    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The cases follow three stages, each with its own message: the header line must read, its
    // settings must be valid, then each point must read. The result is -5 for all of them. The
    // binary case gives its length, 4, because it starts with a zero byte, which would otherwise
    // end the string at once.
    const Case cases[] = {
        {"empty", "", "> ERROR #2193: Invalid Kelvaro file: the header line does not read. Recall aborted.\n"},
        {"binary", std::string("\x00\x01\xff\n", 4) + points,
         "> ERROR #2193: Invalid Kelvaro file: the header line does not read. Recall aborted.\n"},
        {"15 fields", "3,2,110,150,200,0,0,1,0,250,2.3,0,132,144,90\n" + points,
         "> ERROR #2193: Invalid Kelvaro file: the header line does not read. Recall aborted.\n"},
        {"a real for an integer", "3,2,110,150,200.5,0,0,1,0,250,2.3,0,132,144,90,110\n" + points,
         "> ERROR #2193: Invalid Kelvaro file: the header line does not read. Recall aborted.\n"},
        {"x unit not inches", "7,2,110,150,200,0,0,1,0,250,2.3,0,132,144,90,110\n" + points,
         "> ERROR #2194: Invalid Kelvaro file: the header holds invalid settings. Recall aborted.\n"},
        {"coupon ends swapped", "3,2,110,150,200,0,0,1,0,250,2.3,0,144,132,90,110\n" + points,
         "> ERROR #2194: Invalid Kelvaro file: the header holds invalid settings. Recall aborted.\n"},
        {"a window start far beyond its field", "3,2,3e38,150,200,0,0,1,0,250,2.3,0,132,144,90,110\n" + points,
         "> ERROR #2194: Invalid Kelvaro file: the header holds invalid settings. Recall aborted.\n"},
        {"channel flag 2", "3,2,110,150,200,0,0,2,0,250,2.3,0,132,144,90,110\n" + points,
         "> ERROR #2194: Invalid Kelvaro file: the header holds invalid settings. Recall aborted.\n"},
        {"1000 points", firstLines(1001),
         "> ERROR #2195: Invalid Kelvaro file: line 1002 is missing or unreadable. Recall aborted.\n"},
        {"a point that is not a number", nanPoint,
         "> ERROR #2195: Invalid Kelvaro file: line 5 is missing or unreadable. Recall aborted.\n"},
    };
    // The headers in the table carry 90 as the lower limit, which is also the default; with 80 in
    // force, applying any part of them to the limit would show.
    setLimitMin(p.ui, 80.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("bad.kelvaro"), std::ios::binary | std::ios::trunc) << c.text;
        const SettingsState before = s;
        const int active = p.state.plots.livePlot;
        clearLog();
        EXPECT_EQ(recall(path("bad.kelvaro")), -5);
        EXPECT_EQ(b.log(), c.message);
        EXPECT_EQ(s.xStart, before.xStart);
        EXPECT_EQ(s.xZero, before.xZero);
        EXPECT_EQ(s.testMode, before.testMode);
        EXPECT_EQ(getLimitMin(p.ui), 80.0);
        EXPECT_EQ(p.state.plots.livePlot, active);
        EXPECT_EQ(p.state.plots.storedPlot, 0);
        // Clear still being dimmed shows that the refused recall did not leave the controls
        // locked.
        EXPECT_TRUE(p.ui.isMenuDimmed(MENUBAR_FILE_CLEAR));
    }

    // Lines may end in CR LF, and lines after the 1025th are not read.
    std::string crlf;
    for (const std::string& line : lines(good)) crlf += line + "\r\n";
    std::ofstream(path("crlf.kelvaro"), std::ios::binary) << crlf << "trailing text\n";
    EXPECT_EQ(recall(path("crlf.kelvaro")), 1);
    clearLog();
    // A file that cannot be opened has its own result, apart from the -5 of one that opens but is
    // refused.
    EXPECT_EQ(recall(path("missing.kelvaro")), -2);
    EXPECT_EQ(b.log(), "> ERROR #2192: Could not open Kelvaro file.\n");
}

// Every failing step of a store reports its code, returns its result and leaves the file that
// was there before untouched.
TEST_F(WaveformFileTest, AStoreThatFailsReportsItAndKeepsThePreviousFile)
{
    // The header line takes 87 characters with its newline, so a limit of 10 stops the write
    // inside it, while 1000 gets past it and stops among the points. A failed close and a failed
    // rename share one code and result. The rename case shows that the new text takes the place of
    // the old file only as the last step.
    const test::FaultCase cases[] = {
        {"cannot create", {.create = true}, -2, "> ERROR #2172: Could not create Kelvaro file.\n"},
        {"disk full at the header", {.writeLimit = 10}, -3, "> ERROR #2173: Could not write Kelvaro header information.\n"},
        {"disk full at a point", {.writeLimit = 1000}, -4, "> ERROR #2174: Could not write datapoint to log.\n"},
        {"close fails", {.close = true}, -5, "> ERROR #2175: Could not close Kelvaro file.\n"},
        {"rename fails", {.rename = true}, -5, "> ERROR #2175: Could not close Kelvaro file.\n"},
    };
    std::ofstream(path("keep.kelvaro")) << "previous";
    for (const test::FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole set of faults is replaced for each case, so none carries over from the case
        // before.
        p.fileFaults = c.faults;
        clearLog();
        EXPECT_EQ(store("keep.kelvaro"), c.result);
        EXPECT_EQ(b.log(), c.message);
        EXPECT_EQ(readFile(path("keep.kelvaro")), "previous");
        // Only keep.kelvaro may be left: a failed store must also remove whatever it had written
        // under another name.
        int files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.workDir / "waveforms")) ++files;
        EXPECT_EQ(files, 1);
    }
}

// Works on the text functions alone, so it needs neither the fixture nor a started program.
TEST(WaveformText, HeaderAndPointsReadAsWrittenAndRefuseWhatIsNotANumber)
{
    WaveformHeader h;
    h.xUnits = 3;
    h.yUnits = 2;
    h.xStart = 110.0;
    h.dielK = 2.3456;
    h.limitMax = 110.0;
    const std::string line = formatWaveformHeader(h);
    WaveformHeader back;
    // The formatter ends the line with a newline and the parser is given the line without it,
    // hence the cut of one character.
    ASSERT_TRUE(parseWaveformHeader(std::string_view(line).substr(0, line.size() - 1), &back));
    // 2.3456 is written with three decimals, so it comes back as 2.346 and not as the value that
    // was set.
    EXPECT_EQ(back.dielK, 2.346);
    EXPECT_EQ(formatWaveformPoint(12.3456, -1.5), "12.3456000000,-1.5000000000\n");

    double x = 0, y = 0;
    // Blanks round a number, a plus sign and a closing CR are accepted; the CR is what lets files
    // with CR LF line ends be recalled.
    EXPECT_TRUE(parseWaveformPoint(" +1.5 , 2 \r", &x, &y));
    EXPECT_EQ(x, 1.5);
    // "inf" and "nan" are refused although common number conversions accept them, and 1e400
    // because it exceeds the range of a double, about 1.8e308.
    for (const char* bad : {"", "1", "1,", ",1", "1,2,3", "1;2", "1,2x", "inf,1", "1,nan", "1e400,1"})
        EXPECT_FALSE(parseWaveformPoint(bad, &x, &y)) << bad;
    // 300 ones make about 1.1e299, which a double can hold, so it is the length of the text that
    // is refused here and not its value.
    EXPECT_FALSE(parseWaveformPoint(std::string(300, '1') + ",1", &x, &y));
}

}  // namespace
}  // namespace kelvaro
