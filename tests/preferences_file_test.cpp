// The program's own preferences file as a whole: its size limit, which the program's own write
// never passes; a byte-order mark; keys it does not know; a kelvaro.ini that is a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "files/preferences_text.h"
#include "program/preferences.h"
#include "program/program.h"
#include "sim_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

constexpr char kGeometry[] = "AdnQywADAAAAAAAAAAAAAAAABAMAAALm";
const std::string kGeometryLine = std::string("window_geometry = ") + kGeometry + "\n";
constexpr char kResults[] = "postgresql://qa@dbhost/kelvaro";

struct PreferencesFileTest : testing::Test {
    test::ProgramBench b;
    fs::path file = b.p.workDir / "kelvaro.ini";

    void SetUp() override
    {
        test::loadPanels(b.p);
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
    }
    void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
    // A file of `size` bytes that names the results server, padded with a comment.
    static std::string fileOf(size_t size)
    {
        std::string text = std::string("results = ") + kResults + "\n#";
        text += std::string(size - text.size() - 1, '.') + "\n";
        return text;
    }
    // Starts the program again on the file as it is: the log holds only what this load says.
    int load()
    {
        b.p.state.prefs = {};
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        return loadPreferences(b.p);
    }
    // No temporary file of a write is left in the folder.
    static void expectNoTemporaries(const fs::path& dir)
    {
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
};

// Every size from well under the limit to past it: the window's place is written only when the
// file stays within 64 KiB, and a file the program wrote always loads, the results server with it.
// A file of exactly 64 KiB is read; one byte more is refused, and the refusal says why.
TEST_F(PreferencesFileTest, TheProgramNeverWritesAFileItWouldRefuse)
{
    const size_t largestWritten = kMostPreferenceBytes - kGeometryLine.size();
    for (size_t size = largestWritten - 3; size <= kMostPreferenceBytes + 2; ++size) {
        SCOPED_TRACE(size);
        const std::string before = fileOf(size);
        write(file, before);
        const bool fits = size <= kMostPreferenceBytes;
        ASSERT_EQ(load(), fits ? 1 : -1);
        EXPECT_EQ(b.p.state.prefs.resultsUrl, fits ? kResults : "");
        EXPECT_EQ(b.log(), fits ? "" : "> ERROR #2271: kelvaro.ini not used, it is larger than 64 KiB.\n");

        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        const GeometrySave saved = saveWindowGeometry(b.p, kGeometry);
        EXPECT_EQ(saved.written, size <= largestWritten);
        if (saved.written) {
            EXPECT_EQ(test::readFile(file), before + kGeometryLine);
            EXPECT_EQ(saved.problem, "");
            EXPECT_EQ(load(), 1);
            EXPECT_EQ(b.p.state.prefs.resultsUrl, kResults);
        } else {
            const std::string why = fits ? "it would be larger than 64 KiB" : "it is larger than 64 KiB";
            EXPECT_EQ(saved.problem, "kelvaro.ini not written, " + why + "; the window's place and size are not kept.");
            EXPECT_EQ(b.log(), "> ERROR #2272: " + saved.problem + "\n");
            EXPECT_EQ(test::readFile(file), before);
        }
    }
    expectNoTemporaries(b.p.workDir);
}

// A place kept already grows in place: a longer one that would pass the limit is not written.
TEST_F(PreferencesFileTest, ALongerPlaceKeptInPlaceIsHeldToTheLimitToo)
{
    const std::string kept = "window_geometry = Zm9v\n";
    const std::string before = fileOf(kMostPreferenceBytes - kept.size()) + kept;
    write(file, before);
    ASSERT_EQ(load(), 1);
    EXPECT_TRUE(saveWindowGeometry(b.p, "Zm9w").written);   // as long: the file stays at 64 KiB
    EXPECT_EQ(test::readFile(file).size(), kMostPreferenceBytes);
    EXPECT_FALSE(saveWindowGeometry(b.p, "Zm9vYmFy").written);
    EXPECT_EQ(test::readFile(file).size(), kMostPreferenceBytes);
    EXPECT_EQ(load(), 1);
}

// A UTF-8 byte-order mark is read past without a word (the lines mean what they say) and kept;
// UTF-16 is refused. Keys this version does not know are named once, at start, and kept.
TEST_F(PreferencesFileTest, AByteOrderMarkAndUnknownKeys)
{
    struct Case {
        const char* name;
        std::string_view text;
        int result;
        bool failBeep;
        const char* message;
    };
    const Case cases[] = {
        {"a byte-order mark before a known key", "\xEF\xBB\xBF" "fail_beep = on\n", 1, true, ""},
        {"a byte-order mark before a bad line: its line is named", "\xEF\xBB\xBF" "fail_beep = loud\n", -1, false,
         "> ERROR #2271: kelvaro.ini not used, line 1: fail_beep must be on or off.\n"},
        {"UTF-16", std::string_view("\xFF\xFE" "f\0=\0o\0n\0\n\0", 12), -1, false,
         "> ERROR #2271: kelvaro.ini not used, it is UTF-16 text, not UTF-8.\n"},
        {"a key in the wrong case", "Fail_Beep = on\n", 1, false,
         "> kelvaro.ini: unknown key passed over (kept in the file): line 1 \"Fail_Beep\".\n"},
        {"each unknown key once, the first five named, control characters shown as ?",
         "# a newer program's\nscanner_beep = on\ncolour = dark\nscanner_beep = off\nfail_beep = on\n"
         "tab\there = 1\nx = 1\ny = 1\nz = 1\n"
         "a_key_that_goes_on_and_on_and_on_and_on_for_ever = 1\n",
         1, true,
         "> kelvaro.ini: unknown keys passed over (kept in the file): line 2 \"scanner_beep\", line 3 \"colour\", "
         "line 6 \"tab?here\", line 7 \"x\", line 8 \"y\" and 2 more.\n"},
        {"a long key cut", "\xEF\xBB\xBF" "a_key_that_goes_on_and_on_and_on_and_on_for_ever = 1\n", 1, false,
         "> kelvaro.ini: unknown key passed over (kept in the file): line 1 "
         "\"a_key_that_goes_on_and_on_and_on_and_on_...\".\n"},
        {"a long key cut before a character, never inside one", "a_key_that_goes_on_and_on_and_on_and_on\xC3\xA9\xC3\xA9 = 1\n",
         1, false,
         "> kelvaro.ini: unknown key passed over (kept in the file): line 1 "
         "\"a_key_that_goes_on_and_on_and_on_and_on...\".\n"},
        {"a refused file: its refusal alone", "colour = dark\nfail_beep = loud\n", -1, false,
         "> ERROR #2271: kelvaro.ini not used, line 2: fail_beep must be on or off.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(file, c.text);
        EXPECT_EQ(load(), c.result);
        EXPECT_EQ(b.p.state.prefs.failBeep, c.failBeep);
        EXPECT_EQ(b.log(), c.message);
        // Kept byte for byte, the window's place after them; not named again at exit.
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        const bool written = saveWindowGeometry(b.p, kGeometry).written;
        EXPECT_EQ(written, c.result == 1);
        EXPECT_EQ(test::readFile(file), c.result == 1 ? std::string(c.text) + kGeometryLine : std::string(c.text));
        if (written) {
            EXPECT_EQ(b.log(), "");
        }
    }
}

// The decision rule, its uncertainty and the spread limit: read as written, each refused with
// what it must be; a file without them judges as always (simple, no spread limit). The program
// never writes them: the window's place is added after them, the rest kept byte for byte.
TEST_F(PreferencesFileTest, TheDecisionRuleItsUncertaintyAndTheSpreadLimit)
{
    struct Case {
        const char* text;
        int result;
        DecisionRule rule;
        double u;
        UncertaintyUnit unit;
        double spread;
        const char* message;
    };
    constexpr auto simple = DecisionRule::Simple, bands = DecisionRule::Bands, guarded = DecisionRule::Guarded;
    constexpr auto pct = UncertaintyUnit::Percent, ohm = UncertaintyUnit::Ohm;
    constexpr double u0 = kDefaultUncertaintyPercent;
    const Case cases[] = {
        {"fail_beep = on\n", 1, simple, u0, pct, 0.0, ""},
        {"decision_rule = bands\nuncertainty = 0.5 Ohm\n", 1, bands, 0.5, ohm, 0.0, ""},
        {"decision_rule = Guarded\nuncertainty = 1.5%\nspread_limit = 2\n", 1, guarded, 1.5, pct, 2.0, ""},
        {"uncertainty = 0.25ohm\nspread_limit = 3.5 Ohm\n", 1, simple, 0.25, ohm, 3.5, ""},
        {"spread_limit = 2\nspread_limit = off\n", 1, simple, u0, pct, 0.0, ""},
        {"decision_rule = strict\n", -1, simple, u0, pct, 0.0,
         "> ERROR #2271: kelvaro.ini not used, line 1: decision_rule must be simple, guarded or bands.\n"},
        {"uncertainty = 0.5\n", -1, simple, u0, pct, 0.0,
         "> ERROR #2271: kelvaro.ini not used, line 1: uncertainty must be a number of Ohm or of % of the nominal, "
         "such as 0.5 Ohm or 2.6 %.\n"},
        {"uncertainty = -1 %\n", -1, simple, u0, pct, 0.0,
         "> ERROR #2271: kelvaro.ini not used, line 1: uncertainty must be a number of Ohm or of % of the nominal, "
         "such as 0.5 Ohm or 2.6 %.\n"},
        {"uncertainty = 0,5 Ohm\n", -1, simple, u0, pct, 0.0,
         "> ERROR #2271: kelvaro.ini not used, line 1: uncertainty must be a number of Ohm or of % of the nominal, "
         "such as 0.5 Ohm or 2.6 %.\n"},
        {"spread_limit = 0\n", -1, simple, u0, pct, 0.0,
         "> ERROR #2271: kelvaro.ini not used, line 1: spread_limit must be off or a number of Ohm above 0, "
         "such as 2.0.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(file, c.text);
        EXPECT_EQ(load(), c.result);
        const Preferences& prefs = b.p.state.prefs;
        EXPECT_EQ(prefs.decisionRule, c.rule);
        EXPECT_DOUBLE_EQ(prefs.uncertainty, c.u);
        EXPECT_EQ(prefs.uncertaintyUnit, c.unit);
        EXPECT_DOUBLE_EQ(prefs.spreadLimit, c.spread);
        EXPECT_EQ(b.log(), c.message);
        if (c.result != 1) continue;
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        ASSERT_TRUE(saveWindowGeometry(b.p, kGeometry).written);
        EXPECT_EQ(test::readFile(file), std::string(c.text) + kGeometryLine);
    }
}

// A kelvaro.ini that is a link stays one: the file it leads to gets the window's place, written
// beside it and renamed. A link that leads nowhere is refused at start and not written through.
TEST_F(PreferencesFileTest, ALinkStaysALink)
{
    const fs::path conf = b.p.workDir / "conf";
    fs::create_directory(conf);
    const std::string own = "# the bench's own\nscanner_beep = on\n";
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;   // link, where it leads
        fs::path target;                                     // the file written; empty: none
        const char* why;                                     // "" when used
    };
    const Case cases[] = {
        {"relative, into a folder", {{"kelvaro.ini", "conf/bench.ini"}}, conf / "bench.ini", ""},
        {"absolute", {{"kelvaro.ini", conf / "bench.ini"}}, conf / "bench.ini", ""},
        {"a link to a link", {{"kelvaro.ini", "shared.ini"}, {"shared.ini", "conf/bench.ini"}}, conf / "bench.ini", ""},
        {"to a file that is not there", {{"kelvaro.ini", "conf/gone.ini"}}, {},
         "it is a link to conf/gone.ini, which is not there"},
        {"to a folder", {{"kelvaro.ini", "conf"}}, {}, "it is a link to conf, which is not a regular file"},
        {"round", {{"kelvaro.ini", "other.ini"}, {"other.ini", "kelvaro.ini"}}, {},
         "it is a link to other.ini, whose links go round"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"kelvaro.ini", "shared.ini", "other.ini", "conf/bench.ini"})
            fs::remove(b.p.workDir / name);
        for (const auto& [link, to] : c.links) fs::create_symlink(to, b.p.workDir / link);
        if (!c.target.empty()) write(c.target, own);
        const bool used = c.why[0] == '\0';
        EXPECT_EQ(load(), used ? 1 : -1);
        if (!used) {
            EXPECT_EQ(b.log(), std::string("> ERROR #2271: kelvaro.ini not used, ") + c.why + ".\n");
        }

        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        const GeometrySave saved = saveWindowGeometry(b.p, kGeometry);
        EXPECT_EQ(saved.written, used);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
        if (used) {
            EXPECT_EQ(test::readFile(c.target), own + kGeometryLine);
            EXPECT_EQ(fs::read_symlink(file), c.links.front().second);
        } else {
            EXPECT_EQ(saved.problem,
                      std::string("kelvaro.ini not written, ") + c.why + "; the window's place and size are not kept.");
            EXPECT_FALSE(fs::exists(conf / "gone.ini"));
        }
        expectNoTemporaries(b.p.workDir);
        expectNoTemporaries(conf);
    }
}

// What is not a file is refused with what it is; a write that fails says so and leaves the file.
TEST_F(PreferencesFileTest, WhatIsNoFileAndAWriteThatFails)
{
    fs::create_directory(file);
    EXPECT_EQ(load(), -1);
    EXPECT_EQ(b.log(), "> ERROR #2271: kelvaro.ini not used, it is a folder, not a regular file.\n");
    fs::remove(file);

    write(file, "fail_beep = on\n");
    for (const bool rename : {false, true}) {
        b.p.fileFaults = {};
        (rename ? b.p.fileFaults.rename : b.p.fileFaults.create) = true;
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        const GeometrySave saved = saveWindowGeometry(b.p, kGeometry);
        EXPECT_FALSE(saved.written);
        EXPECT_EQ(b.log(), "> ERROR #2272: kelvaro.ini not written, it could not be written in " +
                               b.p.workDir.string() + "; the window's place and size are not kept.\n");
        EXPECT_EQ(test::readFile(file), "fail_beep = on\n");
        expectNoTemporaries(b.p.workDir);
    }
}

}  // namespace
}  // namespace kelvaro
