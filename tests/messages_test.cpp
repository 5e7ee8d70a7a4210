// The message log, the working directories and the stopwatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program/directories.h"
#include "program/messages.h"
#include "program/program.h"
#include "program/stopwatch.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// The tests drive the message log, the working directories and the stopwatch through a whole
// Program and judge them by the text they leave on the panels. SetUp loads the panels and puts
// both message targets in a known state; log() and sessionError() then read them back after each
// call. The link and the clock are declared before p because p is built from them. The clock moves
// only when a test advances it, so elapsed times can be compared with fixed numbers.
struct MessagesTest : testing::Test {
    test::RecordingLink link;
    ManualClock clock;
    Program p{link, clock};

    void SetUp() override
    {
        test::loadPanels(p);
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        // Seeded with text, so a test can tell a session line left alone from one that was
        // replaced or emptied.
        p.ui.setText(SESSION, SESSION_ERROR, "earlier error\n");
    }
    std::string log() const { return p.ui.getText(PANEL, PANEL_MESSAGE); }
    std::string sessionError() const { return p.ui.getText(SESSION, SESSION_ERROR); }
};

TEST_F(MessagesTest, LinesGoToTheirTarget)
{
    struct Case {
        int code;
        const char* text;
        int target;
        const char* log;
        const char* session;
    };
    // Code 0 leaves out the "ERROR #n: " prefix, and only target 0 puts "> " in front. Targets
    // other than 0 and 1 leave both texts as they were.
    const Case cases[] = {
        {0, "Settings saved.", 0, "> Settings saved.\n", "earlier error\n"},
        {2011, "Directory already exists.", 0, "> ERROR #2011: Directory already exists.\n", "earlier error\n"},
        {2071, "Board ID is missing.", 1, "", "ERROR #2071: Board ID is missing.\n"},
        {0, "Session started.", 1, "", "Session started.\n"},
        {2011, "nowhere", -1, "", "earlier error\n"},
        {2011, "nowhere", 2, "", "earlier error\n"},
    };
    for (const Case& c : cases) {
        // Run again for each row because the log appends: without it the second row would still
        // hold "> Settings saved.".
        SetUp();
        EXPECT_EQ(writeMessage(p, c.code, c.text, c.target), 1);
        EXPECT_EQ(log(), c.log) << c.text << " to " << c.target;
        EXPECT_EQ(sessionError(), c.session) << c.text << " to " << c.target;
    }
    // The log appends; the session line replaces.
    writeMessage(p, 0, "one", 0);
    writeMessage(p, 0, "two", 0);
    EXPECT_EQ(log(), "> one\n> two\n");
    writeMessage(p, 2091, "first", 1);
    writeMessage(p, 2092, "second", 1);
    EXPECT_EQ(sessionError(), "ERROR #2092: second\n");
}

TEST_F(MessagesTest, LongLinesAreCutToTheBufferAndKeepTheirNewline)
{
    writeMessage(p, 2111, std::string(1000, 'x'), 0);
    std::string line = log();
    // The prefix "> ERROR #2111: " takes 15 bytes and the newline 1, so 367 of the 1000 x's are
    // kept: 15 + 367 + 1 = 383.
    ASSERT_EQ(line.size(), 383u);
    EXPECT_EQ(line.rfind("> ERROR #2111: xxx", 0), 0u);
    EXPECT_EQ(line.back(), '\n');

    // A cut never leaves half a character: "Ω" is two bytes.
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    std::string text = "a";
    for (int i = 0; i < 400; ++i) text += "\u03A9";
    writeMessage(p, 0, text, 0);
    line = log();
    // One byte short of the 383 above: "> a" and 189 signs make 3 + 378 = 381 bytes, and a 190th
    // sign would need 383 where 382 are left before the newline.
    EXPECT_EQ(line.size(), 382u);  // "> a", 189 whole signs, the newline
    EXPECT_EQ(line.substr(line.size() - 3), "\u03A9\n");

    // Exactly filling the buffer is not a cut.
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    // 2 + 380 + 1 = 383, the longest line that still fits whole.
    writeMessage(p, 0, std::string(380, 'y'), 0);
    EXPECT_EQ(log(), "> " + std::string(380, 'y') + "\n");
}

TEST_F(MessagesTest, CheckDirsMakesTheSixMissingDirectories)
{
    // One directory exists beforehand with a file in it, so the call has to make the other five
    // and leave this one's contents alone.
    fs::create_directory(p.workDir / "sessions");
    std::ofstream(p.workDir / "sessions" / "kept.csv") << "kept";
    EXPECT_EQ(checkDirs(p.workDir), 1);
    for (const char* d : {"images", "waveforms", "settings", "datalogs", "sessions", "definitions"})
        EXPECT_TRUE(fs::is_directory(p.workDir / d)) << d;
    EXPECT_TRUE(fs::exists(p.workDir / "sessions" / "kept.csv"));
    // All present: nothing made, nothing reported.
    EXPECT_EQ(checkDirs(p.workDir), 1);
    // Counts top-level entries only, so kept.csv is not among them; a seventh entry would be
    // something made by mistake.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.workDir), fs::directory_iterator{}), 6);
    EXPECT_EQ(log(), "");
}

TEST_F(MessagesTest, CreateDirResultsAndMessages)
{
    EXPECT_EQ(createDir(p, "sessions", 0), 1);
    EXPECT_TRUE(fs::is_directory(p.workDir / "sessions"));
    EXPECT_EQ(log(), "");

    // The same directory named by its path with workDir in front. Target -1 gives the result code
    // without a message in either place.
    EXPECT_EQ(createDir(p, p.workDir / "sessions", -1), -1);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(sessionError(), "earlier error\n");
    EXPECT_EQ(createDir(p, "sessions", 1), -1);
    EXPECT_EQ(sessionError(), "ERROR #2011: Directory already exists.\n");

    // The parent is missing: one level is made at a time.
    EXPECT_EQ(createDir(p, "missing/child", 0), -2);
    EXPECT_EQ(log(), "> ERROR #2012: Log directory could not be created.\n");
    // The failed call must not leave the parent behind either.
    EXPECT_FALSE(fs::exists(p.workDir / "missing"));
}

TEST_F(MessagesTest, StopwatchMeasuresOnTheProgramClock)
{
    EXPECT_EQ(startTimer(p.state.timer.stopwatch, p.clock), 1);
    clock.advance(1.25);
    // With 0 as the last argument the time is only stored; with 1, as below, it is also logged
    // under the label with three decimals.
    EXPECT_EQ(stopTimer(p.state.timer.stopwatch, p.clock, p.ui, "CALIBRATE", 0), 1);
    EXPECT_FLOAT_EQ(p.state.timer.stopwatch.stopwatchElapsed, 1.25f);
    EXPECT_EQ(log(), "");

    // Across the wrap of the 32-bit millisecond counter.
    clock.advanceMicros((int64_t{1} << 32) * 1000 - clock.nowMicros() - 500'000);
    // The clock now stands 500 ms before 2^32 ms. A 32-bit count starts at 4294966796 and reads
    // 1500 at the stop, so only a difference taken modulo 2^32 gives 2000 ms.
    startTimer(p.state.timer.stopwatch, p.clock);
    clock.advance(2.0);
    stopTimer(p.state.timer.stopwatch, p.clock, p.ui, "EXTCAL", 1);
    EXPECT_FLOAT_EQ(p.state.timer.stopwatch.stopwatchElapsed, 2.0f);
    EXPECT_EQ(log(), "EXTCAL: 2.000\n");
}

}  // namespace
}  // namespace kelvaro
