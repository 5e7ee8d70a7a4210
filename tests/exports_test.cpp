// CSV, PNG and print exports on a started program with the scripted desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/exports.h"
#include "program/settings_file.h"
#include "program/waveform_file.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDesktop::Kind;
using test::lines;
using test::readFile;

// Runs the exports against a bench that GoogleTest builds afresh for each test. A test sets
// program state directly, scripts the answers of b.desktop, calls an export, then checks the
// result code or path, the message log, the recorded requests and the files on disk. Two routes
// are covered: AskOperator, which goes through a file dialog, and SessionReading, which takes its
// path from the session state that startSession fills in. The bench has to be declared before the
// program reference, because members are initialised in order and b.start() needs a built bench.
struct ExportsTest : testing::Test {
    test::ProgramBench b;
    Program& p = b.start();

    // Called just before an export, so that the log compared afterwards holds only that export's
    // lines.
    void clearLog() { p.ui.setText(PANEL, PANEL_MESSAGE, ""); }
    // A session as the session panel leaves it: its readings directory made. Only a full
    // session has a board ID.
    void startSession(const char* boardId)
    {
        // The board ID picks the kind: empty gives a Quick session, anything else a Defined one.
        // The directory and time stamp are fixed so that tests can spell out whole file names.
        // Calling it twice in one test is fine, since create_directories accepts a directory that
        // already exists; readingCount is left as it was.
        SessionState& s = p.state.session;
        s.active = boardId[0] != '\0' ? SessionKind::Defined : SessionKind::Quick;
        std::snprintf(s.sessionDir, sizeof s.sessionDir, "sessions/20261214_090507");
        std::snprintf(s.definition.boardId, sizeof s.definition.boardId, "%s", boardId);
        std::snprintf(p.state.stamps.timestamp, sizeof p.state.stamps.timestamp, "20261214_090507");
        fs::create_directories(p.workDir / s.sessionDir / "readings");
    }
};

TEST_F(ExportsTest, ACsvHasTheHeaderAnd1024PointsWithThreeDecimals)
{
    p.state.wfm.wfmDataX[0] = 12.3456;
    p.state.wfm.wfmDataCombined[0][0] = 99.9995;
    p.ui.setText(PANEL, PANEL_SERIAL, "A-7");
    const std::string path = (p.workDir / "datalogs" / "a.csv").string();
    // Answers are used up in order: the first save gets the path, the second gets nullopt, which
    // is a cancelled dialog and makes saveCSV return 0.
    b.desktop.fileAnswers = {path, std::nullopt};
    clearLog();
    ASSERT_EQ(saveCSV(p, ExportTo::AskOperator), 1);
    EXPECT_EQ(b.log(), "> CSV file saved successfully.\n");
    const auto l = lines(readFile(path));
    // One header line plus 1024 points.
    ASSERT_EQ(l.size(), 1025u);
    EXPECT_EQ(l[0], "in,Ohm");
    EXPECT_EQ(l[1], "12.346,99.999");   // 99.9995 is just below the half in binary

    // The first CSV dialog of a run opens in "datalogs"; later ones have no folder.
    EXPECT_EQ(saveCSV(p, ExportTo::AskOperator), 0);
    const auto asked = b.desktop.askedOf(Kind::FileDialog);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].dialog.defaultName, "A-7.csv");
    EXPECT_EQ(asked[0].dialog.defaultDirectory, (p.workDir / "datalogs").string());
    EXPECT_EQ(asked[0].dialog.typeList, "CSV (*.csv)");
    EXPECT_EQ(asked[0].title, "Select File to Save");
    EXPECT_EQ(asked[1].dialog.defaultDirectory, "");
}

// Every save dialog proposes a visible name: the serial, or the date and time without one
// (a name of the suffix alone would be a hidden file that Recall does not list).
TEST_F(ExportsTest, SaveDialogsProposeTheSerialOrElseTheDateAndTime)
{
    struct Case {
        const char* name;
        std::function<void()> save;
        const char* serial;
        const char* proposed;
    };
    const Case cases[] = {
        {"waveform", [&] { storeWaveform(p); }, "", "20261216_093007.kelvaro"},
        {"waveform with a serial", [&] { storeWaveform(p); }, "C17", "C17.kelvaro"},
        {"CSV", [&] { saveCSV(p, ExportTo::AskOperator); }, "", "20261216_093007.csv"},
        {"picture", [&] { savePNG(p, ExportTo::AskOperator); }, "", "20261216_093007.png"},
        {"picture with a serial", [&] { savePNG(p, ExportTo::AskOperator); }, "C17", "C17.png"},
        {"settings, which have no serial", [&] { saveSettings(p, 0); }, "C17", "20261216_093007.ini"},
    };
    // Fixes the proposed name for the cases without a serial: 2026-12-16 09:30:07 becomes
    // 20261216_093007.
    b.clock.setDateTime({2026, 12, 16, 9, 30, 7});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.ui.setText(PANEL, PANEL_SERIAL, c.serial);
        // Forgets the previous case's dialog, so that exactly one is expected per case.
        b.desktop.asked.clear();
        c.save();   // cancelled in the dialog
        const auto asked = b.desktop.askedOf(Kind::FileDialog);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].dialog.defaultName, c.proposed);
    }
}

TEST_F(ExportsTest, SessionReadingsAreNamedAfterBoardTimeAndReadingWithoutAsking)
{
    // Without a session the automatic CSV asks, like the interactive one.
    EXPECT_EQ(saveCSV(p, ExportTo::SessionReading), 0);
    EXPECT_EQ(b.desktop.askedOf(Kind::FileDialog).size(), 1u);

    startSession("");
    clearLog();
    ASSERT_EQ(saveCSV(p, ExportTo::SessionReading), 1);
    // The name is board ID, underscore, time stamp, hyphen, reading count. With an empty board ID
    // it therefore starts with the underscore. The returned path is relative to the work
    // directory.
    EXPECT_EQ(savePNG(p, ExportTo::SessionReading), "sessions/20261214_090507/readings/_20261214_090507-0.png");
    EXPECT_TRUE(fs::exists(p.workDir / "sessions/20261214_090507/readings/_20261214_090507-0.csv"));
    EXPECT_TRUE(fs::exists(p.workDir / "sessions/20261214_090507/readings/_20261214_090507-0.png"));
    EXPECT_EQ(b.desktop.askedOf(Kind::FileDialog).size(), 1u);
    EXPECT_EQ(b.log(), "");   // a session reading adds no success lines

    startSession("B12");
    p.state.session.readingCount = 1;
    EXPECT_EQ(sessionReadingPath(p, ".csv"), "sessions/20261214_090507/readings/B12_20261214_090507-1.csv");
}

TEST_F(ExportsTest, CsvFaultsReportTheirCodesAndKeepThePreviousFile)
{
    // The write limits choose the stage that fails: 3 runs out inside the six characters of
    // "in,Ohm", while 500 lets the header through and runs out among the 1024 points, which take
    // at least 11 characters each. Closing and renaming share the code -4.
    const test::FaultCase cases[] = {
        {"cannot create", {.create = true}, -1, "> ERROR #2151: Could not create log file.\n"},
        {"disk full at the header", {.writeLimit = 3}, -2, "> ERROR #2152: Could not write header information.\n"},
        {"disk full at a point", {.writeLimit = 500}, -3, "> ERROR #2153: Could not write datapoints to log.\n"},
        {"close fails", {.close = true}, -4, "> ERROR #2154: Could not close log file.\n"},
        {"rename fails", {.rename = true}, -4, "> ERROR #2154: Could not close log file.\n"},
    };
    const fs::path path = p.workDir / "datalogs" / "keep.csv";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the first save.
    std::ofstream(path) << "previous";
    for (const test::FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        p.fileFaults = c.faults;
        // Set again for each case, because a save uses up its answer.
        b.desktop.fileAnswers = {path.string()};
        clearLog();
        EXPECT_EQ(saveCSV(p, ExportTo::AskOperator), c.result);
        EXPECT_EQ(b.log(), c.message);
        EXPECT_EQ(readFile(path), "previous");
    }
}

// A session reading's CSV is written after its log line: its failure says the reading is
// logged, and names the reading's CSV rather than a log file.
TEST_F(ExportsTest, ASessionReadingsCsvFaultsSayTheReadingIsLogged)
{
    const test::FaultCase cases[] = {
        {"cannot create", {.create = true}, -1,
         "> ERROR #2151: The reading is logged, but its CSV file could not be created.\n"},
        {"disk full at the header", {.writeLimit = 3}, -2,
         "> ERROR #2152: The reading is logged, but its CSV file could not be written.\n"},
        {"disk full at a point", {.writeLimit = 500}, -3,
         "> ERROR #2153: The reading is logged, but its CSV file could not be written.\n"},
        {"close fails", {.close = true}, -4,
         "> ERROR #2154: The reading is logged, but its CSV file could not be closed.\n"},
    };
    // One session serves all the cases: readingCount does not change, so they all aim at the same
    // file name, which must be absent after each failure.
    startSession("B1");
    for (const test::FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        p.fileFaults = c.faults;
        clearLog();
        EXPECT_EQ(saveCSV(p, ExportTo::SessionReading), c.result);
        EXPECT_EQ(b.log(), c.message);
        EXPECT_FALSE(fs::exists(p.workDir / sessionReadingPath(p, ".csv")));
    }
}

// A session picture is drawn in the light scheme with the caption and without the time stamp;
// the screen is as it was afterwards.
TEST_F(ExportsTest, ASessionPictureIsLightWithTheCaptionAndTheScreenComesBack)
{
    startSession("B1");
    setBg(p, 0);
    // Each flag starts at the opposite of what is expected, so the test also fails if the picture
    // hook never runs.
    bool light = false, caption = false, stamp = true;
    // The screen has to be sampled while the picture is taken, because savePNG puts it back before
    // it returns.
    b.desktop.onPicture = [&] {
        light = getBg(p.ui) == 1;
        caption = p.ui.isVisible(PANEL, PANEL_OVERLAY);
        stamp = p.ui.isVisible(PANEL, PANEL_TIMESTAMP);
    };
    const std::optional<std::string> path = savePNG(p, ExportTo::SessionReading);
    EXPECT_EQ(path, "sessions/20261214_090507/readings/B1_20261214_090507-0.png");
    EXPECT_TRUE(light);
    EXPECT_TRUE(caption);
    EXPECT_FALSE(stamp);
    EXPECT_EQ(getBg(p.ui), 0);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_OVERLAY));
    EXPECT_TRUE(p.ui.isVisible(PANEL, PANEL_TIMESTAMP));
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(readFile(p.workDir / path.value_or("")).substr(1, 3), "PNG");

    // An interactive picture keeps the scheme on screen.
    b.desktop.fileAnswers = {(p.workDir / "images" / "x.png").string()};
    clearLog();
    EXPECT_EQ(savePNG(p, ExportTo::AskOperator), (p.workDir / "images" / "x.png").string());
    // The hook is still installed and light was true from the session picture, so false here shows
    // that it ran again and saw the dark scheme.
    EXPECT_FALSE(light);
    EXPECT_EQ(b.log(), "> PNG image saved successfully.\n");
}

TEST_F(ExportsTest, ACancelledOrFailedPictureIsNullAndLeavesNoFile)
{
    p.ui.setText(PANEL, PANEL_SERIAL, "S9");
    clearLog();
    EXPECT_FALSE(savePNG(p, ExportTo::AskOperator));   // cancelled
    const auto asked = b.desktop.askedOf(Kind::FileDialog);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog.defaultName, "S9.png");
    EXPECT_EQ(asked[0].dialog.defaultDirectory, (p.workDir / "images").string());
    EXPECT_EQ(asked[0].dialog.typeList, "PNG (*.png)");
    // Cancelling ends the export before any picture is requested.
    EXPECT_TRUE(b.desktop.askedOf(Kind::Picture).empty());
    EXPECT_EQ(b.log(), "");

    startSession("B1");
    struct Case {
        const char* name;
        FileFaults faults;
        // What the desktop answers to the picture request. Only the first case refuses it; in the
        // others the picture is made and the file handling fails.
        bool picture;
    };
    const Case cases[] = {
        {"the picture is not made", {}, false},
        {"no file can be created", {.create = true}, true},
        {"the disk fills up inside the picture", {.writeLimit = 40}, true},
        {"flushing or closing fails", {.close = true}, true},
        {"renaming fails", {.rename = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.fileFaults = c.faults;
        b.desktop.pictureAnswers = {c.picture};
        clearLog();
        EXPECT_FALSE(savePNG(p, ExportTo::SessionReading));
        EXPECT_EQ(b.log(), "> ERROR #2131: Could not save PNG file to disk.\n");
        // Checking for an empty directory also catches a partial or temporary file left under
        // another name, for example after the 40-byte limit cuts the picture short.
        EXPECT_TRUE(fs::is_empty(p.workDir / "sessions/20261214_090507/readings"));
        EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_OVERLAY));
    }
}

TEST_F(ExportsTest, PrintingShowsTheLightSchemeWithCaptionAndTimeStampThenRestores)
{
    // The menu selection below reaches the print code through the registered callbacks, unlike the
    // exports above, which are called directly.
    registerCallbacks(p);
    setBg(p, 0);
    // All three start false because a print, unlike a session picture, must show the time stamp as
    // well as the caption.
    bool light = false, caption = false, stamp = false;
    b.desktop.onPrint = [&] {
        light = getBg(p.ui) == 1;
        caption = p.ui.isVisible(PANEL, PANEL_OVERLAY);
        stamp = p.ui.isVisible(PANEL, PANEL_TIMESTAMP);
    };
    p.ui.menuSelected(MENUBAR_FILE_PRINT);
    const auto printed = b.desktop.askedOf(Kind::Print);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].panel, PANEL);
    EXPECT_EQ(printed[0].print.fit, PrintFit::WholePaperWidth);
    EXPECT_TRUE(printed[0].print.showPrinterDialog);
    EXPECT_TRUE(light);
    EXPECT_TRUE(caption);
    EXPECT_TRUE(stamp);
    EXPECT_EQ(getBg(p.ui), 0);
    EXPECT_FALSE(p.ui.isVisible(PANEL, PANEL_OVERLAY));
    // Printing must leave the acquisition timer running.
    EXPECT_FALSE(p.timer.isSuspended());
    EXPECT_NE(p.state.plots.livePlot, 0);   // the live trace stays
}

}  // namespace
}  // namespace kelvaro
