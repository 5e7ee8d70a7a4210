// What the bench shows and keeps beyond the original panel: the verdict before the first
// reading, the y axis zoomed to the limits, the bell on a FAIL logged, and the window's place
// kept in the program's own preferences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "files/preferences_text.h"
#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/log_reading.h"
#include "program/pass_mask.h"
#include "program/preferences.h"
#include "program/session.h"
#include "program/startup.h"
#include "sim_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

TEST(PreferencesText, SettingAKeyKeepsEveryOtherLine)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"no file", "", std::string("window_geometry = AB==\n")},
        {"added at the end", "# bench 3\nfail_beep = on\n", std::string("# bench 3\nfail_beep = on\nwindow_geometry = AB==\n")},
        {"last line without its end", "fail_beep = on", std::string("fail_beep = on\nwindow_geometry = AB==\n")},
        {"CR LF kept", "a = 1\r\n", std::string("a = 1\r\nwindow_geometry = AB==\r\n")},
        {"replaced in place, the last of two", "window_geometry = X\r\n# c\nwindow_geometry=Y \r\nb = 2\n",
         std::string("window_geometry = X\r\n# c\nwindow_geometry = AB==\r\nb = 2\n")},
        {"a byte-order mark kept before the line added", "\xEF\xBB\xBF" "a = 1\n",
         std::string("\xEF\xBB\xBF" "a = 1\nwindow_geometry = AB==\n")},
        {"a byte-order mark kept before the first line replaced", "\xEF\xBB\xBFwindow_geometry = X\n",
         std::string("\xEF\xBB\xBFwindow_geometry = AB==\n")},
        {"a byte-order mark alone", "\xEF\xBB\xBF", std::string("\xEF\xBB\xBFwindow_geometry = AB==\n")},
        {"a file that does not read", "fail_beep on\n", std::nullopt},
        {"UTF-16 text", std::string_view("\xFF\xFEw\0=\0x\0\n\0", 10), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(withPreference(std::string(c.text), "window_geometry", "AB=="), c.want) << c.name;
}

struct WindowPlaceTest : testing::Test {
    test::ProgramBench b;
    fs::path file = b.p.workDir / "kelvaro.ini";
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
};

TEST_F(WindowPlaceTest, KeptAcrossStartsBesideTheOperatorsLines)
{
    EXPECT_EQ(savedWindowGeometry(b.p.workDir), std::nullopt);
    ASSERT_TRUE(saveWindowGeometry(b.p, "AdnQywADAAA+/w==").written);
    EXPECT_EQ(test::readFile(file), "window_geometry = AdnQywADAAA+/w==\n");
    write("# bench 3\r\nfail_beep = on\r\nwindow_geometry = AdnQ\r\n");
    EXPECT_EQ(savedWindowGeometry(b.p.workDir), std::string("AdnQ"));
    ASSERT_TRUE(saveWindowGeometry(b.p, "Zm9v").written);
    EXPECT_EQ(test::readFile(file), "# bench 3\r\nfail_beep = on\r\nwindow_geometry = Zm9v\r\n");
    const GeometrySave same = saveWindowGeometry(b.p, "Zm9v");   // the same: the file is not written again
    EXPECT_FALSE(same.written);
    EXPECT_EQ(same.problem, "");

    // What the program did not write is refused on load, and nothing is restored from it.
    test::loadPanels(b.p);
    write("window_geometry = ../../etc\n");
    EXPECT_EQ(savedWindowGeometry(b.p.workDir), std::nullopt);
    EXPECT_EQ(loadPreferences(b.p), -1);
    EXPECT_NE(b.log().find("kelvaro.ini not used, line 1: window_geometry is not a saved window geometry."),
              std::string::npos);
}

TEST_F(WindowPlaceTest, AFileThatIsRefusedIsLeftAloneAndThatIsSaid)
{
    test::loadPanels(b.p);
    b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
    for (const char* text : {"fail_beep on\n", "fail_beep = maybe\nwindow_geometry = AdnQ\n"}) {
        write(text);
        EXPECT_EQ(savedWindowGeometry(b.p.workDir), std::nullopt) << text;
        const GeometrySave saved = saveWindowGeometry(b.p, "Zm9v");
        EXPECT_FALSE(saved.written) << text;
        EXPECT_EQ(test::readFile(file), text);
    }
    EXPECT_EQ(b.log(), "> ERROR #2272: kelvaro.ini not written, line 1: not \"key = value\"; the window's place and size "
                       "are not kept.\n"
                       "> ERROR #2272: kelvaro.ini not written, line 1: fail_beep must be on or off; the window's place "
                       "and size are not kept.\n");
    EXPECT_FALSE(saveWindowGeometry(b.p, "not base64!").written);
}

// The window says MEASURING in grey from the moment it shows until start-up has judged its
// first reading; then the verdict.
TEST(BenchDisplay, MeasuringUntilTheFirstReading)
{
    test::ProgramBench b;
    b.instrument.setFixture(sim::Fixture::CouponDifferential);
    loadInterface(b.p);
    EXPECT_EQ(b.p.ui.label(PANEL, PANEL_PASSFAIL), " MEASURING ");
    EXPECT_EQ(b.p.ui.buttonColour(PANEL, PANEL_PASSFAIL), makeColor(140, 140, 140));
    ASSERT_EQ(startInstrument(b.p), 1);
    EXPECT_EQ(b.p.ui.label(PANEL, PANEL_PASSFAIL), " PASS ");
}

struct BenchDisplayTest : test::TickingBench {
    void SetUp() override { registerCallbacks(p); }
};

TEST_F(BenchDisplayTest, ZoomToLimitsFollowsTheLimitsUntilTurnedOff)
{
    GraphState g;
    auto axis = [&] {
        EXPECT_TRUE(p.ui.copyGraph(PANEL, PANEL_WAVEFORM, g));
        return std::pair(g.yMin, g.yMax);
    };
    const auto full = axis();
    p.ui.menuSelected(MENUBAR_PLOT_ZOOMLIMITS);
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_PLOT_ZOOMLIMITS));
    EXPECT_EQ(axis(), std::pair(90.0 - 5.0, 110.0 + 5.0));   // a quarter of the 20 Ohm band each side
    tick();
    EXPECT_EQ(axis(), std::pair(85.0, 115.0));               // an acquisition keeps it

    p.ui.setDouble(PANEL, PANEL_LIMITMIN, 45.0);
    p.ui.setDouble(PANEL, PANEL_LIMITMAX, 55.0);
    p.ui.commit(PANEL, PANEL_LIMITMAX);
    EXPECT_EQ(axis(), std::pair(42.5, 57.5));
    p.ui.setDouble(PANEL, PANEL_LIMITMAX, 45.001);           // a narrow band keeps 0.5 Ohm each side
    p.ui.commit(PANEL, PANEL_LIMITMAX);
    EXPECT_NEAR(axis().first, 44.5, 1e-9);
    EXPECT_NEAR(axis().second, 45.501, 1e-9);

    p.ui.menuSelected(MENUBAR_PLOT_ZOOMLIMITS);
    EXPECT_FALSE(p.ui.isMenuChecked(MENUBAR_PLOT_ZOOMLIMITS));
    EXPECT_EQ(axis(), full);
}

// With fail_beep on, a FAIL logged rings the bell once; a PASS does not, nor a FAIL with it off.
TEST_F(BenchDisplayTest, AFailLoggedRingsTheBellWhenAsked)
{
    struct Case {
        bool beep;
        sim::Fixture fixture;
        int beeps;
    };
    const Case cases[] = {
        {true, sim::Fixture::CouponDifferentialDefect, 1},
        {true, sim::Fixture::CouponDifferential, 0},
        {false, sim::Fixture::CouponDifferentialDefect, 0},
    };
    ASSERT_EQ(startQuickSession(p), 1);
    for (const Case& c : cases) {
        p.state.prefs.failBeep = c.beep;
        b.instrument.setFixture(c.fixture);
        tick();
        b.desktop.beeps = 0;
        ASSERT_EQ(logData(p), 1);
        EXPECT_EQ(b.desktop.beeps, c.beeps) << sim::fixtureName(c.fixture);
    }
}

}  // namespace
}  // namespace kelvaro
