/*
 * Checks saving, loading and resetting of the settings against a simulated bench, by the bytes
 * written, the returned code, the log text and the settings left in force. Most tests share a
 * fixture that starts one program, move its settings off the defaults, then load a text made from
 * the default file with one line altered, so a rejection has a single cause. Log checks compare
 * what was added after a length taken just before the call. The last argument of saveSettings and
 * loadSettings picks the path: 1 uses "user.ini", 0 asks through a file dialogue.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/settings_text.h"
#include "program/accessors.h"
#include "program/external_cal.h"
#include "program/references.h"
#include "program/session.h"
#include "program/settings_file.h"
#include "program/waveform_file.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::ProgramBench;
using test::readFile;

// What a Q4 saves after Reset Defaults.
const char kQ4Defaults[] =
    "USER_DIELK\t\t\t2.230;\n"
    "USER_YUNITS\t\t\t2;\n"
    "USER_XUNITS\t\t\t3;\n"
    "USER_XSTART\t\t\t110.000;\n"
    "USER_XEND\t\t\t150.000;\n"
    "USER_XZERO\t\t\t0.000;\n"
    "USER_YMAX\t\t\t250.000;\n"
    "USER_YMIN\t\t\t0.000;\n"
    "USER_AUTOACQ\t\t\t1;\n"
    "USER_FILTER\t\t\t0;\n"
    "USER_FILTERWIDTH\t\t200;\n"
    "USER_COUPONSTART\t\t132.000;\n"
    "USER_COUPONEND\t\t\t144.000;\n"
    "USER_LIMITMAX\t\t\t110.000;\n"
    "USER_LIMITMIN\t\t\t90.000;\n"
    "USER_CHANNEL\t\t\t4;\n"
    "USER_BG\t\t\t\t0;\n"
    "USER_EXTCAL\t\t\t0;\n"
    "USER_SNAP\t\t\t0;\n";

// What Reset Defaults logs on a Q4.
constexpr char kResetSaid[] = "> Settings reset to defaults: zero reference 0.000 in, coupon end 144.000 in.\n";

// Background of the four position fields while the zero is not 0; at a zero of 0 they are white.
constexpr Rgb kTint = makeColor(233, 233, 113);

// Binary mode keeps "\r\n" and NUL bytes exactly as a case spells them. The stream is a temporary,
// so the file is closed when the statement ends and a load that follows sees all of it.
void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The text with the value of line n (1-based) replaced.
std::string withValue(const std::string& text, int n, const std::string& value)
{
    std::vector<std::string> all = lines(text);
    std::string& line = all.at(static_cast<size_t>(n - 1));
    line = line.substr(0, line.find_last_of('\t') + 1) + value + ";";
    std::string out;
    for (const std::string& l : all) out += l + "\n";
    return out;
}

// The member order matters: p comes from starting b, and s refers into p. Each test gets a new
// fixture and with it a newly started program.
struct SettingsFileTest : testing::Test {
    ProgramBench b;
    Program& p = b.start();
    SettingsState& s = p.state.settings;

    // Saves as the program does without asking, and returns the file's bytes. A failed save is
    // recorded but the read still follows, so the caller may then see an older file.
    std::string save()
    {
        EXPECT_EQ(saveSettings(p, 1), 1);
        return readFile("user.ini");
    }
    // Replaces "user.ini" and loads it without a dialogue. The code is returned unchecked because
    // many callers expect a rejection.
    int load(const std::string& text)
    {
        writeFile("user.ini", text);
        return loadSettings(p, 1);
    }
    // The operator's settings, far from the defaults.
    void moveOffDefaults()
    {
        setZero(p, 3.0);
        // The lower limit moves first: from 90 to 110, bringing the upper one to 60 first would
        // put it under the lower one.
        setLimitMin(p.ui, 40.0);
        setLimitMax(p.ui, 60.0);
        setSnap(p.ui, 1);
        setFilter(p.ui, 1);
        setAutoAcq(p.ui, 0);
        setChan(p, kChanCh2);
    }
    // Leaves out the background, which a reset keeps; tests that care check it themselves. The
    // white field shows that the tint went away together with the zero.
    void expectDefaults()
    {
        EXPECT_EQ(s.xZero, 0.0);
        EXPECT_EQ(s.xStart, 110.0);
        EXPECT_EQ(s.couponStart, 132.0);
        EXPECT_EQ(s.couponEnd, 144.0);
        EXPECT_EQ(getLimitMin(p.ui), 90.0);
        EXPECT_EQ(getLimitMax(p.ui), 110.0);
        EXPECT_EQ(checkedChannel(p.ui), kChanDiff);
        EXPECT_EQ(getSnap(p.ui), 0);
        EXPECT_EQ(getFilter(p.ui), 0);
        EXPECT_EQ(getAutoAcq(p.ui), 1);
        EXPECT_EQ(s.dielK, 2.23);
        EXPECT_EQ(p.ui.textBackground(PANEL, PANEL_XSTART), kWhite);
    }
    // Takes a log length noted earlier and returns what came after it. Comparing this whole text
    // also catches messages that nobody expected.
    std::string logSince(size_t from) const { return b.log().substr(from); }
};

TEST_F(SettingsFileTest, DefaultsOfAQ4SaveAsTheseBytes)
{
    resetSettings(p);
    const size_t logged = b.log().size();
    EXPECT_EQ(save(), kQ4Defaults);
    EXPECT_EQ(logSince(logged), "> Settings saved successfully.\n");
}

TEST_F(SettingsFileTest, PositionsAreSavedFromTheZeroAndLoadBackAbsolute)
{
    // The setters take absolute positions, while the file holds them relative to the zero: 12.5 -
    // 2.5 is saved as 10.000 and 42.5 - 2.5 as 40.000. The zero itself is saved as it is.
    setZero(p, 2.5);
    setXStart(p.ui, p.state.settings, 12.5);
    setXEnd(p.ui, p.state.settings, 42.5);
    const std::vector<std::string> saved = lines(save());
    // Stops the test here, because the indexing below would run past the end of a shorter file.
    ASSERT_EQ(saved.size(), 19u);
    EXPECT_EQ(saved[3], "USER_XSTART\t\t\t10.000;");
    EXPECT_EQ(saved[4], "USER_XEND\t\t\t40.000;");
    EXPECT_EQ(saved[5], "USER_XZERO\t\t\t2.500;");

    // Back at a zero of 0, the values checked below can only have come from the file.
    resetSettings(p);
    ASSERT_EQ(s.xZero, 0.0);
    const size_t logged = b.log().size();
    EXPECT_EQ(loadSettings(p, 1), 1);
    EXPECT_EQ(s.xZero, 2.5);
    EXPECT_EQ(s.xStart, 12.5);
    EXPECT_EQ(s.xEnd, 42.5);
    // The state holds the absolute 12.5 and the field shows 10.0. The field's minimum moves along
    // to 0 - 2.5 = -2.5, so the absolute position 0 can still be entered.
    EXPECT_DOUBLE_EQ(getXStart(p.ui), 10.0);
    EXPECT_EQ(p.ui.numericMinimum(PANEL, PANEL_XSTART), -2.5);
    for (int field : {PANEL_XSTART, PANEL_XEND, PANEL_COUPONSTART, PANEL_COUPONEND})
        EXPECT_EQ(p.ui.textBackground(PANEL, field), kTint);
    EXPECT_EQ(logSince(logged), "> Settings file retrieved successfully.\n> Recalibration... DONE!\n");

    // A file without a zero takes the tint away again.
    EXPECT_EQ(load(kQ4Defaults), 1);
    EXPECT_EQ(p.ui.textBackground(PANEL, PANEL_COUPONEND), kWhite);
}

TEST_F(SettingsFileTest, EverySettingLoadsBackToTheSameSettings)
{
    // Single-ended CH1 halves the limits and puts the axis on 150 Ohm.
    setChan(p, kChanCh1);
    setBg(p, 1);
    setFilter(p.ui, 1);
    setFilterWidth(p.ui, p.state.settings, 150);
    setSnap(p.ui, 1);
    setDiel(p.ui, p.state.settings, 3.9);
    setAutoAcq(p.ui, 0);
    setAcqNum(p.ui, 8);
    // The change to CH1 has already taken 90 and 110 down to 45 and 55, so 44.25 is still below
    // the upper limit. Set after the channel, it is not halved itself.
    setLimitMin(p.ui, 44.25);
    setCouponStart(p.ui, p.state.settings, 131.0);
    setCouponEnd(p.ui, p.state.settings, 143.5);
    setXStart(p.ui, p.state.settings, 100.0);
    setXEnd(p.ui, p.state.settings, 160.0);
    s.ymin = -10.0;
    const std::string saved = save();

    // A reset keeps the background, so it has to be turned dark separately for every altered
    // setting to differ from the saved text.
    resetSettings(p);
    setBg(p, 0);
    // Without a real difference here, a load that did nothing would pass the comparison below.
    ASSERT_NE(save(), saved);
    EXPECT_EQ(load(saved), 1);
    // Saving again compares all 19 lines at once; the checks after it look at what the controls
    // and the state show for them.
    EXPECT_EQ(save(), saved);
    EXPECT_EQ(checkedChannel(p.ui), kChanCh1);
    EXPECT_EQ(getLimitMin(p.ui), 44.25);
    EXPECT_EQ(s.ymax, 150.0);
    EXPECT_EQ(getBg(p.ui), 1);
    EXPECT_EQ(s.filterWidth, 150);
    EXPECT_FALSE(p.ui.isDimmed(PANEL, PANEL_FILTERWIDTH));
    EXPECT_DOUBLE_EQ(s.dielK, 3.9);
    EXPECT_EQ(getAutoAcq(p.ui), 0);

    // A file that selects external calibration runs its dialogue, with no external calibration
    // kept by this bench; once one is, it is used again.
    b.desktop.onConfirm = [&](const std::string& title) {
        b.instrument.setFixture(title.find("LOAD") == std::string::npos ? sim::Fixture::ProbeOpen
                                : title.find("differential") != std::string::npos
                                    ? sim::Fixture::Load100Differential
                                    : sim::Fixture::Load50SingleEnded);
    };
    EXPECT_EQ(load(withValue(saved, 18, "1")), 1);
    const auto confirms = b.desktop.askedOf(ScriptedDesktop::Kind::Confirm);
    ASSERT_GE(confirms.size(), 5u);
    // Five from the end is where this run's dialogue must have begun, whatever was asked earlier
    // in the test.
    EXPECT_EQ(confirms[confirms.size() - 5].title, "Starting external calibration");
    EXPECT_EQ(getExtCal(p.ui), 1);
    // Switched off so that the second load has to turn it on again. The number of popups staying
    // the same shows that the kept calibration was used and no new dialogue ran.
    setExtCal(p, 0);
    EXPECT_EQ(load(withValue(saved, 18, "1")), 1);
    EXPECT_EQ(b.desktop.askedOf(ScriptedDesktop::Kind::Confirm).size(), confirms.size());
    EXPECT_NE(b.log().find("> External calibration of 2026-12-14 09:05 in use (kept)."), std::string::npos);
    EXPECT_EQ(getExtCal(p.ui), 1);
}

TEST_F(SettingsFileTest, BackgroundsOtherThanLightAreDark)
{
    std::string text = withValue(kQ4Defaults, 1, "3.5");
    text = withValue(text, 17, "7");
    // Starts from light, so the dark background below must come from the file. Its value 7 is not
    // rejected, unlike an unknown channel or snap value.
    setBg(p, 1);
    EXPECT_EQ(load(text), 1);
    EXPECT_EQ(s.dielK, 3.5);
    EXPECT_EQ(getBg(p.ui), 0);
    EXPECT_TRUE(p.ui.isMenuChecked(MENUBAR_PLOT_DARK));
}

// A line of the file, the value put there and what the load must report. In these cases the logged
// code is 2230 minus the result: -4 goes with 2234 and -16 with 2246.
struct RejectCase {
    const char* name;
    int line;
    const char* value;
    int code;
    int result;
};

TEST_F(SettingsFileTest, AFileFailingACheckRestoresTheDefaultsAndAppliesNothing)
{
    const RejectCase cases[] = {
        {"dielectric not above 0", 1, "0.000", 2234, -4},
        {"window before the zero", 4, "-4.000", 2237, -7},   // the file's zero is 3
        {"y minimum above maximum", 8, "300.000", 2239, -9},
        {"coupon ends equal", 12, "144.000", 2243, -13},
        {"limits equal", 15, "110.000", 2244, -14},
        {"channel 5", 16, "5", 2245, -15},
        {"external calibration 2", 18, "2", 2246, -16},
    };
    // Otherwise valid: a zero of 3, the light background and snap on.
    std::string base = withValue(withValue(withValue(kQ4Defaults, 6, "3.000"), 17, "1"), 19, "1");
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for every case: the rejection before it has put the defaults back, and without
        // moving off them again expectDefaults would prove nothing.
        moveOffDefaults();
        setBg(p, 0);
        const size_t logged = b.log().size();
        EXPECT_EQ(load(withValue(base, c.line, c.value)), c.result);
        EXPECT_EQ(logSince(logged),
                  "> ERROR #" + std::to_string(c.code) + ": Invalid settings file. Setting to defaults.\n" + kResetSaid);
        expectDefaults();
        EXPECT_EQ(getBg(p.ui), 0);   // not reset, and not taken from the file
    }
}

TEST_F(SettingsFileTest, AValueOutsideTheRangeOfItsControlIsRejectedWithTheDefaults)
{
    // A zero of 3: positions relative to it may go down to -3.
    const std::string base = withValue(kQ4Defaults, 6, "3.000");
    struct Case {
        const char* name;
        int line;
        const char* value;
        // Both bounds are part of the expected text. For positions the lower one follows the zero,
        // -3 at a zero of 3 and 0 at a zero of 0, while the upper one stays at 180.
        const char* range;   // as the message gives it
    };
    // All of these share code 2249 and result -19, so only the message tells which setting was at
    // fault. The value 3e38 still fits single precision, so it reads as a number and gets as far
    // as the range check. A dielectric of 0.000 is not listed, as the check for values not above 0
    // reports that one first, with -4.
    const Case cases[] = {
        {"dielectric below 1", 1, "0.500", "USER_DIELK must lie within 1 .. 20"},
        {"dielectric above 20", 1, "25.000", "USER_DIELK must lie within 1 .. 20"},
        {"window start far out", 4, "3e38", "USER_XSTART must lie within -3 .. 180"},
        {"window end past the field", 5, "180.500", "USER_XEND must lie within -3 .. 180"},
        {"zero past the position fields", 6, "181.000", "USER_XZERO must lie within 0 .. 180"},
        {"y maximum far out", 7, "3e38", "USER_YMAX must lie within -500 .. 500"},
        {"y minimum far below", 8, "-3e38", "USER_YMIN must lie within -500 .. 500"},
        {"filter width above 1000", 11, "1001", "USER_FILTERWIDTH must lie within 1 .. 1000"},
        {"coupon start before the zero", 12, "-4.000", "USER_COUPONSTART must lie within -3 .. 180"},
        {"coupon end far out", 13, "3e38", "USER_COUPONEND must lie within -3 .. 180"},
        {"upper limit above 250", 14, "250.500", "USER_LIMITMAX must lie within 0 .. 250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moveOffDefaults();
        const size_t logged = b.log().size();
        EXPECT_EQ(load(withValue(base, c.line, c.value)), -19);
        EXPECT_EQ(logSince(logged),
                  std::string("> ERROR #2249: Invalid settings file: ") + c.range + ". Setting to defaults.\n" +
                      kResetSaid);
        expectDefaults();
    }

    // The ends of each range load.
    struct Edge {
        int line;
        const char* value;
    };
    // The bounds are inclusive. With the zero of 3 in the base text, a window start of -3.000
    // lands exactly on the absolute position 0. Each load brings a complete file, so no reset is
    // needed in between.
    for (const Edge& e : {Edge{1, "1.000"}, Edge{1, "20.000"}, Edge{4, "-3.000"}, Edge{5, "180.000"},
                          Edge{6, "0.000"}, Edge{6, "180.000"}, Edge{7, "500.000"}, Edge{8, "-500.000"}, Edge{11, "1"},
                          Edge{11, "1000"}, Edge{12, "-3.000"}, Edge{14, "250.000"}, Edge{15, "0.000"}}) {
        SCOPED_TRACE(testing::Message() << "line " << e.line << " = " << e.value);
        EXPECT_EQ(load(withValue(base, e.line, e.value)), 1);
    }
}

// The line is the one the message must name, counted from 1. The text is a std::string and not a
// char pointer because some cases contain NUL bytes.
struct UnreadableCase {
    const char* name;
    std::string text;
    int line;
    std::string holds = {};   // "KEY in place of OWN_KEY"; empty: the line does not read
};

// The text with lines a and b (1-based) swapped, or line a left out when b is 0.
std::string withLines(const std::string& text, int a, int b)
{
    std::vector<std::string> all = lines(text);
    if (b == 0) all.erase(all.begin() + (a - 1));
    else std::swap(all.at(static_cast<size_t>(a - 1)), all.at(static_cast<size_t>(b - 1)));
    std::string out;
    for (const std::string& l : all) out += l + "\n";
    return out;
}

std::string withKey(std::string text, const std::string& key, const std::string& replacement)
{
    // Replaces the first occurrence only. The key must be in the text: if find returns npos,
    // replace throws std::out_of_range.
    return text.replace(text.find(key), key.size(), replacement);
}

TEST_F(SettingsFileTest, ShortCorruptBinaryOrHugeFilesAreRejectedWithTheDefaults)
{
    const std::string valid = kQ4Defaults;
    std::string binary(600, '\0');
    // Gives the same bytes on every run, beginning 11, 48, 85. As 37 is odd, any 256 in a row hold
    // each byte value once, so NULs and line ends are among the 600.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 37 + 11) % 256);
    // The reader stops at the first bad line, so that is the line each case names. The text with a
    // NUL is built with an explicit length of 4, as the constructor would otherwise end at the
    // NUL, and its literal is split so that "\0" and the following "0" are not read as one octal
    // escape.
    const UnreadableCase cases[] = {
        {"empty", "", 1},
        {"18 lines", valid.substr(0, valid.rfind("USER_SNAP")), 19},
        {"no number", withValue(valid, 5, "abc"), 5},
        {"number and junk", withValue(valid, 5, "150.0x"), 5},
        {"not finite", withValue(valid, 1, "nan"), 1},
        {"beyond single precision", withValue(valid, 6, "1e39"), 6},
        {"real for an integer", withValue(valid, 16, "4.5"), 16},
        {"integer out of range", withValue(valid, 11, "99999999999"), 11},
        {"a NUL in a number", withValue(valid, 7, std::string("25\0" "0", 4)), 7},
        {"binary", binary, 1},
        {"a line too long", withValue(valid, 3, std::string(300, '3')), 3},
        {"huge", std::string(1 << 20, 'x'), 1},
        {"no key", withKey(valid, "USER_XEND", ""), 5},
        {"two lines swapped", withLines(valid, 4, 5), 4, "USER_XEND in place of USER_XSTART"},
        {"limits swapped", withLines(valid, 14, 15), 14, "USER_LIMITMIN in place of USER_LIMITMAX"},
        {"a line left out", withLines(valid, 3, 0), 3, "USER_XSTART in place of USER_XUNITS"},
        {"a misspelt key", withKey(valid, "USER_CHANNEL", "USER_CHANEL"), 16, "USER_CHANEL in place of USER_CHANNEL"},
        {"a key in lower case", withKey(valid, "USER_SNAP", "user_snap"), 19, "user_snap in place of USER_SNAP"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        moveOffDefaults();
        const size_t logged = b.log().size();
        EXPECT_EQ(load(c.text), -18);
        const std::string line = "line " + std::to_string(c.line);
        const std::string why = c.holds.empty() ? line + " is missing or unreadable" : line + " holds " + c.holds;
        EXPECT_EQ(logSince(logged),
                  "> ERROR #2248: Invalid settings file: " + why + ". Setting to defaults.\n" + kResetSaid);
        expectDefaults();
    }

    // Windows line ends, a plus sign, blanks and no final line end all read.
    std::string crlf;
    for (const std::string& l : lines(withValue(valid, 1, "+3.25"))) crlf += l + "  \r\n";
    crlf.resize(crlf.size() - 2);
    EXPECT_EQ(load(crlf), 1);
    EXPECT_EQ(s.dielK, 3.25);
}

// A file the operator chose that does not load is refused with its reason; the settings in
// force stay, and so does a running session.
TEST_F(SettingsFileTest, AChosenFileThatDoesNotLoadChangesNothingAndSaysWhy)
{
    struct Case {
        const char* name;
        std::string text;
        int code;
        int result;
        const char* why;
    };
    // The zero in this text is 0, which is why -4.000 lies before it and why the range for
    // USER_XEND starts at 0 and not at -3.
    const std::string valid = kQ4Defaults;
    const Case cases[] = {
        {"dielectric not above 0", withValue(valid, 1, "0.000"), 2234, -4, "USER_DIELK must be above 0"},
        {"window before the zero", withValue(valid, 4, "-4.000"), 2237, -7,
         "USER_XSTART and USER_XEND must not lie before the zero"},
        {"y minimum above maximum", withValue(valid, 8, "300.000"), 2239, -9, "USER_YMIN must not lie above USER_YMAX"},
        {"coupon ends equal", withValue(valid, 12, "144.000"), 2243, -13,
         "USER_COUPONSTART must lie below USER_COUPONEND"},
        {"limits equal", withValue(valid, 15, "110.000"), 2244, -14,
         "USER_LIMITMIN must lie below USER_LIMITMAX and not below 0"},
        {"channel 5", withValue(valid, 16, "5"), 2245, -15, "USER_CHANNEL must be 4, 14 or 15"},
        {"snap 2", withValue(valid, 19, "2"), 2247, -17, "USER_SNAP must be 0 or 1"},
        {"short", valid.substr(0, valid.find("USER_XSTART")), 2248, -18, "line 4 is missing or unreadable"},
        {"lines swapped", withLines(valid, 6, 7), 2248, -18, "line 6 holds USER_YMAX in place of USER_XZERO"},
        {"out of range", withValue(valid, 5, "180.500"), 2249, -19, "USER_XEND must lie within 0 .. 180"},
    };
    const std::string named = (p.workDir / "settings" / "bad.ini").string();
    ASSERT_EQ(startQuickSession(p), 1);
    moveOffDefaults();
    setBg(p, 1);
    // The full text of the settings in force. Saving again after each refusal and comparing with
    // it covers every line of the file, not just the zero.
    const std::string inForce = save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(named, c.text);
        // Each dialogue uses up one answer, so the path is given anew for every case.
        b.desktop.fileAnswers = {named};
        const size_t logged = b.log().size();
        EXPECT_EQ(loadSettings(p, 0), c.result);
        // The same reasons as for "user.ini", but the message ends in "Settings not changed." and
        // no reset is logged after it.
        EXPECT_EQ(logSince(logged), "> ERROR #" + std::to_string(c.code) + ": Invalid settings file: " + c.why +
                                        ". Settings not changed.\n");
        EXPECT_EQ(s.xZero, 3.0);
        EXPECT_EQ(p.state.session.active, SessionKind::Quick);
        EXPECT_EQ(save(), inForce);
    }
}

// Limits a file holds with more decimals than the settings file is written with are kept apart
// by its last digit, so the "user.ini" written at exit loads back.
TEST_F(SettingsFileTest, LimitsFromAFileAreKeptApartSoTheSettingsSavedLoadBack)
{
    const std::string stored = (p.workDir / "waveforms" / "close.kelvaro").string();
    // The stored waveform with its limits (the last two fields of its header) replaced.
    const auto recallWithLimits = [&](const std::string& limits) {
        b.desktop.fileAnswers = {stored};
        ASSERT_EQ(storeWaveform(p), 1);
        const std::string text = readFile(stored);
        const std::string header = text.substr(0, text.find('\n'));
        // Finds the comma before the second field from the end: in "a,b,90,110" the last comma is
        // at 6 and the one before it at 3, so "a,b," is kept and the new limits follow. The rest
        // of the text is taken from the line end on, which leaves the data as stored.
        const size_t cut = header.rfind(',', header.rfind(',') - 1);
        writeFile(stored, header.substr(0, cut + 1) + limits + text.substr(header.size()));
        b.desktop.fileAnswers = {stored};
        EXPECT_EQ(recallWaveform(p), 1);
    };
    struct Case {
        const char* name;
        std::function<void()> set;
    };
    // Both ways in are tried because limits can come from either kind of file. The values 0.0001
    // and 0.0002 would both be written as 0.000, and a file with equal limits is rejected with
    // -14.
    const Case cases[] = {
        {"a settings file", [&] { EXPECT_EQ(load(withValue(withValue(kQ4Defaults, 14, "0.0002"), 15, "0.0001")), 1); }},
        {"a waveform file", [&] { recallWithLimits("0.0001,0.0002"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSettings(p);
        c.set();
        EXPECT_DOUBLE_EQ(getLimitMin(p.ui), 0.0001);
        // The upper limit is lifted to the lower one plus 0.001, the last digit the file is
        // written with. The pair is then saved as 0.000 and 0.001, which loads.
        EXPECT_DOUBLE_EQ(getLimitMax(p.ui), 0.0011);
        const std::string saved = save();
        EXPECT_EQ(load(saved), 1) << saved;
    }
}

TEST_F(SettingsFileTest, DialogsOpenInTheSettingsFolderFirstAndCancelQuietly)
{
    const size_t logged = b.log().size();
    // No file answers are set, so both dialogues are cancelled; that returns 0 and logs nothing.
    EXPECT_EQ(saveSettings(p, 0), 0);
    EXPECT_EQ(loadSettings(p, 0), 0);
    EXPECT_EQ(logSince(logged), "");
    const auto dialogs = b.desktop.askedOf(ScriptedDesktop::Kind::FileDialog);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].dialog.defaultDirectory, (p.workDir / "settings").string());
    EXPECT_EQ(dialogs[0].dialog.defaultName, "20261214_090507.ini");
    EXPECT_EQ(dialogs[0].dialog.typeList, "Configuration File (*.ini)");
    EXPECT_EQ(dialogs[0].title, "Select File to Save");
    EXPECT_TRUE(dialogs[0].dialog.save);
    EXPECT_TRUE(dialogs[0].dialog.allowNewFolders);
    EXPECT_EQ(dialogs[1].dialog.defaultDirectory, "");
    EXPECT_EQ(dialogs[1].title, "Select File to Load");
    EXPECT_EQ(dialogs[1].dialog.typeList, "Configuration File (*.ini)");
    EXPECT_FALSE(dialogs[1].dialog.save);

    // A chosen file is written and read as "user.ini" is.
    const std::string named = (p.workDir / "settings" / "bench.ini").string();
    setChan(p, kChanCh2);
    // One answer for the save and one for the load. The channel is changed between them so that
    // CH2 can only come back from the file.
    b.desktop.fileAnswers = {named, named};
    EXPECT_EQ(saveSettings(p, 0), 1);
    setChan(p, kChanDiff);
    EXPECT_EQ(loadSettings(p, 0), 1);
    EXPECT_EQ(checkedChannel(p.ui), kChanCh2);
}

struct FileFaultCase {
    const char* name;
    bool save;
    const char* chosen;   // nullptr: "user.ini"
    int result;
    const char* message;
    const char* linkTo = nullptr;   // "user.ini" is a symbolic link to this
};

TEST_F(SettingsFileTest, FilesThatCannotBeOpenedWrittenOrReadAreReportedAndChangeNothing)
{
    fs::create_directory("folder.ini");
    const FileFaultCase cases[] = {
        {"autosave cannot be opened", true, nullptr, -1, "> ERROR #2211: Error opening settings autosave file.\n"},
        {"chosen file cannot be opened", true, "no/such/folder/a.ini", -2,
         "> ERROR #2212: Error opening settings save file.\n"},
        {"chosen file missing", false, "missing.ini", -2, "> ERROR #2232: Could not load settings from disk.\n"},
        {"chosen file is a folder", false, "folder.ini", -2,
         "> ERROR #2232: Could not load settings from disk. It is a folder, not a regular file.\n"},
        {"autosave missing", false, nullptr, -1, "> No user.ini found. Using the model's defaults.\n"},
        {"autosave there but cannot be opened", false, nullptr, -1,
         "> ERROR #2231: Could not load user.ini from disk.\n", "no/such/target.ini"},
    };
    // Done once, before the loop: none of these faults may change a setting, so the values must
    // last through all cases. That includes the missing autosave, whose message speaks of defaults
    // while loadSettings itself leaves the settings alone.
    moveOffDefaults();
    for (const FileFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder or a link under this name. For a link, remove_all
        // takes away the link and not its target.
        fs::remove_all("user.ini");
        // A folder in the place of the file makes opening it for writing fail without any change
        // of permissions.
        if (c.save && !c.chosen) fs::create_directory("user.ini");
        // The link points to nothing, so the name exists but cannot be opened. This tells error
        // 2231 apart from the plain note that there is no "user.ini".
        if (c.linkTo) fs::create_symlink(c.linkTo, "user.ini");
        if (c.chosen) b.desktop.fileAnswers = {std::string(c.chosen)};
        const size_t logged = b.log().size();
        const int autosave = c.chosen ? 0 : 1;
        EXPECT_EQ(c.save ? saveSettings(p, autosave) : loadSettings(p, autosave), c.result);
        EXPECT_EQ(logSince(logged), c.message);
        EXPECT_EQ(s.xZero, 3.0);
        EXPECT_EQ(checkedChannel(p.ui), kChanCh2);
    }
}

TEST_F(SettingsFileTest, ASaveThatFailsLeavesThePreviousFileAsItWasAndNothingElse)
{
    // A write limit of 0 fails at once, while 100 lets part of the text out first, which must not
    // reach "user.ini" either. Close and rename failures share one code and message.
    const test::FaultCase cases[] = {
        {"cannot be created", {.create = true}, -1, "> ERROR #2211: Error opening settings autosave file.\n"},
        {"full disk", {.writeLimit = 0}, -3, "> ERROR #2213: Error writing settings save file.\n"},
        {"disk full half-way", {.writeLimit = 100}, -3, "> ERROR #2213: Error writing settings save file.\n"},
        {"flush or close fails", {.close = true}, -4, "> ERROR #2214: Error closing settings save file.\n"},
        {"rename fails", {.rename = true}, -4, "> ERROR #2214: Error closing settings save file.\n"},
    };
    // What the working directory holds besides "user.ini".
    const auto others = [] {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator("."))
            // The results store the program opened at start is not the save's.
            if (!e.is_directory() && e.path().filename() != "user.ini" &&
                !e.path().filename().string().starts_with("results.sqlite"))
                names.push_back(e.path().filename().string());
        return names;
    };
    for (const test::FaultCase& c : cases) {
        for (const bool previous : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (previous ? ", over a previous file" : ", no previous file"));
            fs::remove("user.ini");
            if (previous) writeFile("user.ini", kQ4Defaults);
            // The settings must differ from the previous file, which holds the defaults; otherwise
            // a save that overwrote it would go unnoticed.
            moveOffDefaults();
            p.fileFaults = c.faults;
            const size_t logged = b.log().size();
            EXPECT_EQ(saveSettings(p, 1), c.result);
            // Cleared straight after the save so that the fault touches nothing but the call under
            // test.
            p.fileFaults = {};
            EXPECT_EQ(logSince(logged), c.message);
            if (previous) EXPECT_EQ(readFile("user.ini"), kQ4Defaults);
            else EXPECT_FALSE(fs::exists("user.ini"));
            EXPECT_TRUE(others().empty());
        }
    }
}

TEST_F(SettingsFileTest, ResetRemovesARecalledWaveformAndKeepsTheBackground)
{
    const double x[] = {1.0, 2.0}, y[] = {50.0, 50.0};
    p.state.plots.storedPlot = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, kWhite, LineWidth::Thin);
    ASSERT_NE(p.state.plots.storedPlot, 0);
    // The handle is copied because the reset sets the field to 0, and the check that the plot has
    // left the graph still needs it.
    const int stored = p.state.plots.storedPlot;
    setBg(p, 1);
    moveOffDefaults();
    EXPECT_EQ(resetSettings(p), 1);
    EXPECT_EQ(p.state.plots.storedPlot, 0);
    EXPECT_FALSE(p.ui.plot(PANEL, PANEL_WAVEFORM, stored).has_value());
    EXPECT_EQ(getBg(p.ui), 1);
    expectDefaults();
    EXPECT_EQ(s.filterWidth, 200);
    EXPECT_EQ(s.ymax, 250.0);
}

TEST(SettingsAtStartAndExit, AProgramStartedAfterAnExitComesBackWithTheOperatorsSettings)
{
    std::string saved;
    {
        ProgramBench first;
        Program& p = first.start();
        setChan(p, kChanCh1);
        setZero(p, 2.5);
        setSnap(p.ui, 1);
        setBg(p, 1);
        exitProgram(p);
        EXPECT_EQ(p.ui.quitRequested(), 0);
        EXPECT_NE(first.log().find("> Settings saved successfully.\n"), std::string::npos);
        saved = readFile("user.ini");
    }
    ProgramBench second;
    Program& p = second.start();
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.log().find("2231"), std::string::npos);
    EXPECT_NE(second.log().find("> Settings file retrieved successfully.\n"), std::string::npos);
    EXPECT_EQ(checkedChannel(p.ui), kChanCh1);
    EXPECT_EQ(p.state.settings.xZero, 2.5);
    EXPECT_EQ(getSnap(p.ui), 1);
    EXPECT_EQ(getBg(p.ui), 1);
    // A second save with the same bytes shows that the settings not checked one by one came back
    // as well.
    EXPECT_EQ(saveSettings(p, 1), 1);
    EXPECT_EQ(readFile("user.ini"), saved);
}

}  // namespace
}  // namespace kelvaro
