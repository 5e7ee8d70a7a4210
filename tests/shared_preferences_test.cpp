// The computer's shared preferences file (/etc/kelvaro/kelvaro.ini on a bench PC several operators
// use) under the user's own kelvaro.ini: read first, each key of the user's file over it, each file
// refused on its own, and never written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "files/preferences_text.h"
#include "program/preferences.h"
#include "program/program.h"
#include "sim_bench.h"
#include "store/results_store.h"
#include "store/results_tool.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct SharedPreferencesTest : testing::Test {
    test::ProgramBench b;
    fs::path own = b.p.workDir / "kelvaro.ini";
    fs::path shared = test::systemShared();

    void SetUp() override
    {
        test::loadPanels(b.p);
        fs::create_directories(shared.parent_path());
    }
    static void write(const fs::path& path, const std::optional<std::string>& text)
    {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (text) std::ofstream(path, std::ios::binary) << *text;
    }
    // Starts the program again on the files as they are: the log holds only what this load says.
    int load()
    {
        b.p.state.prefs = {};
        b.p.ui.setMenuShortcut(MENUBAR_SESSION_LOG, "F9");
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        return loadPreferences(b.p);
    }
};

TEST_F(SharedPreferencesTest, TheUsersOwnKeysOverTheSharedOnesEachFileRefusedOnItsOwn)
{
    const std::string sharedServer = "postgresql://qa@dbhost/kelvaro?sslmode=verify-full";
    const std::string sharedText =
        "# every bench of line 3\nresults = " + sharedServer + "\nlog_key = F12\nreport_paper = letter\nfail_beep = on\n";
    struct Case {
        const char* name;
        std::optional<std::string> shared, own;
        int result;
        std::string results;
        bool failBeep;
        const char* logKey;
        PdfPaper paper;
        std::string log;
    };
    const std::string name = shared.string();
    const Case cases[] = {
        {"no shared file: the user's alone, as before", std::nullopt, "fail_beep = on\n", 1, "", true, "F9",
         PdfPaper::Locale, ""},
        {"the shared file alone", sharedText, std::nullopt, 1, sharedServer, true, "F12", PdfPaper::Letter, ""},
        {"the user's keys over it, the others kept", sharedText,
         "fail_beep = off\nresults = postgresql://qa@otherhost/kelvaro\n", 1, "postgresql://qa@otherhost/kelvaro",
         false, "F12", PdfPaper::Letter, ""},
        {"an empty results in the user's file: no server", sharedText, "results =\n", 1, "", true, "F12",
         PdfPaper::Letter, ""},
        {"the shared file refused: the user's keys alone, the password not shown",
         "results = postgresql://qa:secret@dbhost/kelvaro\nfail_beep = on\n", "log_key = F11\n", -1, "", false, "F11",
         PdfPaper::Locale,
         "> ERROR #2271: " + name +
             " not used, line 1: results holds a password, which others could read there: put it in ~/.pgpass or a "
             "service file.\n"},
        {"the user's file refused: the shared keys alone", sharedText, "fail_beep = loud\n", -1, sharedServer, true,
         "F12", PdfPaper::Letter, "> ERROR #2271: kelvaro.ini not used, line 1: fail_beep must be on or off.\n"},
        {"both refused: the defaults", "report_paper = a5\n", "fail_beep = loud\n", -1, "", false, "F9",
         PdfPaper::Locale,
         "> ERROR #2271: " + name + " not used, line 1: report_paper must be a4 or letter.\n"
         "> ERROR #2271: kelvaro.ini not used, line 1: fail_beep must be on or off.\n"},
        {"an unknown key named with its file", "colour = dark\nreport_paper = a4\n", "scanner_beep = on\n", 1, "",
         false, "F9", PdfPaper::A4,
         "> " + name + ": unknown key passed over (kept in the file): line 1 \"colour\".\n"
         "> kelvaro.ini: unknown key passed over (kept in the file): line 1 \"scanner_beep\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(shared, c.shared);
        write(own, c.own);
        EXPECT_EQ(load(), c.result);
        EXPECT_EQ(b.p.state.prefs.resultsUrl, c.results);
        EXPECT_EQ(b.p.state.prefs.failBeep, c.failBeep);
        EXPECT_EQ(b.p.ui.menuShortcut(MENUBAR_SESSION_LOG), c.logKey);
        EXPECT_EQ(b.log(), c.log);
        // A report made again from the command line reads them the same way, quietly.
        EXPECT_EQ(reportPaperIn(b.p.workDir), c.paper);
        EXPECT_EQ(test::readFile(shared), c.shared.value_or(""));
    }
    // A shared file that is no file is refused with what it is.
    write(shared, std::nullopt);
    fs::create_directory(shared);
    write(own, std::nullopt);
    EXPECT_EQ(load(), -1);
    EXPECT_EQ(b.log(), "> ERROR #2271: " + name + " not used, it is a folder, not a regular file.\n");
}

// The window's place is kept in the user's own file only; the shared file's bytes never change,
// and its place counts only until the user's file keeps one.
TEST_F(SharedPreferencesTest, TheSharedFileIsNeverWritten)
{
    const std::string sharedText = "window_geometry = AdnQywADAAAA\nfail_beep = on\n";
    write(shared, sharedText);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(savedWindowGeometry(b.p.workDir), "AdnQywADAAAA");

    GeometrySave saved = saveWindowGeometry(b.p, "Zm9vYmFy");
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(test::readFile(own), "window_geometry = Zm9vYmFy\n");
    EXPECT_EQ(savedWindowGeometry(b.p.workDir), "Zm9vYmFy");

    // A shared file that is refused is not the user's concern at exit: the user's file is written.
    write(shared, "fail_beep = loud\n");
    saved = saveWindowGeometry(b.p, "YmFyZm9v");
    EXPECT_TRUE(saved.written) << saved.problem;
    EXPECT_EQ(test::readFile(own), "window_geometry = YmFyZm9v\n");
    EXPECT_EQ(test::readFile(shared), "fail_beep = loud\n");
}

// kelvaro-results push takes the server the way the program does: the directory's kelvaro.ini
// over the shared file, which is named when it is at fault.
TEST(SharedPreferencesTool, PushTakesTheServerFromTheSharedFileUnderTheOwn)
{
    const fs::path shared = test::systemShared();
    fs::create_directories(shared.parent_path());
    std::string error;
    ASSERT_TRUE(ResultsStore::open("results.sqlite", &error)) << error;
    struct Case {
        const char* name;
        const char* shared;
        const char* own;   // nullptr: no file
        const char* said;  // what stderr begins with
    };
    const std::string named = shared.string();
    const Case cases[] = {
        {"the shared server", "results = host=/no-such-shared dbname=kelvaro\n", nullptr,
         "kelvaro-results: results server dbname=kelvaro host=/no-such-shared: "},
        {"the user's server over it", "results = host=/no-such-shared dbname=kelvaro\n",
         "results = host=/no-such-own dbname=kelvaro\n", "kelvaro-results: results server dbname=kelvaro host=/no-such-own: "},
        {"the user's empty results: none", "results = host=/no-such-shared dbname=kelvaro\n", "results =\n",
         "kelvaro-results: no results server: give --results URL or set results in kelvaro.ini\n"},
        {"a password in the shared file", "results = host=/no-such-shared password=secret\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(shared) << c.shared;
        fs::remove("kelvaro.ini");
        if (c.own) std::ofstream("kelvaro.ini") << c.own;
        std::ostringstream out, err;
        EXPECT_EQ(runResultsTool({"push"}, out, err), 1);
        const std::string said = c.said ? std::string(c.said)
                                        : "kelvaro-results: " + named +
                                              ": results holds a password, which others could read there: put it in "
                                              "~/.pgpass or a service file\n";
        EXPECT_EQ(err.str().rfind(said, 0), 0u) << err.str();
        EXPECT_EQ(err.str().find("secret"), std::string::npos);
        EXPECT_EQ(test::readFile(shared), c.shared);
    }
}

// /etc/kelvaro/kelvaro.ini unless KELVARO_SYSTEM_INI names another file; an empty one names none.
TEST(SharedPreferencesPath, TheEnvironmentNamesAnotherFileForTests)
{
    const std::string during = test::systemShared().string();
    unsetenv("KELVARO_SYSTEM_INI");
    EXPECT_EQ(systemPreferencesPath(), "/etc/kelvaro/kelvaro.ini");
    setenv("KELVARO_SYSTEM_INI", "", 1);
    EXPECT_EQ(systemPreferencesPath(), "/etc/kelvaro/kelvaro.ini");
    setenv("KELVARO_SYSTEM_INI", "/srv/bench/kelvaro.ini", 1);
    EXPECT_EQ(systemPreferencesPath(), "/srv/bench/kelvaro.ini");
    setenv("KELVARO_SYSTEM_INI", during.c_str(), 1);
}

}  // namespace
}  // namespace kelvaro
