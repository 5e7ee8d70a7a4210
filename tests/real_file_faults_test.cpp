// Writes that the file system itself refuses, not injected ones: a disk that fills up in the
// middle of a file (a file size limit, as a full disk or quota refuses the write), a final name
// taken by a folder, and a folder that is not there. Every writer reports its code, leaves the
// file that was there as it was and nothing half-written under its name or beside it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program/exports.h"
#include "program/log_reading.h"
#include "program/program.h"
#include "program/report.h"
#include "program/results.h"
#include "program/session.h"
#include "program/waveform_file.h"
#include "sim_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// While it lives, no file can grow past `bytes`: a write that would is cut short and fails
// (EFBIG) instead of raising SIGXFSZ. Shrinking a file stays possible.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Every entry of a folder, by name.
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RealFileFaultsTest : testing::Test {
    test::ProgramBench b;
    Program& p = b.start();
    const fs::path quick = p.workDir / "sessions/20261214_090507";

    void clearLog() { p.ui.setText(PANEL, PANEL_MESSAGE, ""); }
    int storeAs(const fs::path& path)
    {
        b.desktop.fileAnswers.push_back(path.string());
        return storeWaveform(p);
    }
    int csvAs(const fs::path& path)
    {
        b.desktop.fileAnswers.push_back(path.string());
        return saveCSV(p, ExportTo::AskOperator);
    }
};

// The stored waveform and the CSV export fill the disk at their points, the report as its zip
// goes to the disk. The previous file stays, and no temporary file is left beside it.
TEST_F(RealFileFaultsTest, ADiskThatFillsUpMidFileKeepsThePreviousFile)
{
    struct Case {
        const char* name;
        fs::path path;
        std::function<int()> write;
        int result;
        const char* message;
    };
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(logData(p), 1);
    // The store's writer is done before a limit, which holds for every thread, comes in.
    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    const fs::path waveform = p.workDir / "waveforms/keep.kelvaro";
    const fs::path csv = p.workDir / "datalogs/keep.csv";
    const fs::path report = quick / "_report.docx";
    const Case cases[] = {
        {"waveform", waveform, [&] { return storeAs(waveform); }, -4,
         "> ERROR #2174: Could not write datapoint to log.\n"},
        {"CSV", csv, [&] { return csvAs(csv); }, -3, "> ERROR #2153: Could not write datapoints to log.\n"},
        {"report", report, [&] { return saveReport(p); }, -1,
         "> ERROR #2051: Cannot write report. Please verify that the session directory can be written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(c.path) << "previous";
        const std::vector<std::string> before = entries(c.path.parent_path());
        clearLog();
        {
            const FileSizeLimit full(1024);
            EXPECT_EQ(c.write(), c.result);
        }
        EXPECT_EQ(b.log(), c.message);
        EXPECT_TRUE(readFile(c.path) == "previous");
        EXPECT_EQ(entries(c.path.parent_path()), before);
    }
}

// A session log that cannot take the next line keeps every line it had, whole; one that cannot
// take its header is not left behind.
TEST_F(RealFileFaultsTest, ASessionLogThatFillsUpKeepsItsLinesWhole)
{
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(logData(p), 1);
    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));
    const fs::path log = quick / "_log.csv";
    const std::string logged = readFile(log);
    clearLog();
    {
        const FileSizeLimit full(logged.size() + 20);   // the next line gets 20 bytes in
        EXPECT_EQ(logData(p), -4);
    }
    EXPECT_EQ(b.log(), "> ERROR #2114: Could not write log file.\n");
    EXPECT_EQ(readFile(log), logged);
    EXPECT_EQ(p.state.session.readingCount, 1);
    // The next reading, with room again, follows the first.
    ASSERT_EQ(logData(p), 1);
    EXPECT_EQ(test::lines(readFile(log)).size(), 3u);
    ASSERT_EQ(closeSession(p), 1);
    ASSERT_TRUE(settleStore(p.results, std::chrono::seconds(60)));

    b.clock.setDateTime({2026, 12, 14, 9, 6, 0});
    clearLog();
    {
        const FileSizeLimit full(10);
        EXPECT_EQ(startQuickSession(p), -3);
    }
    EXPECT_EQ(b.log(), "> ERROR #2053: Log file headers could not be written.\n");
    EXPECT_FALSE(fs::exists(p.workDir / "sessions/20261214_090600/_log.csv"));
    EXPECT_EQ(p.state.session.active, SessionKind::None);
}

// A folder where the file should go: the rename into place fails, the folder and what it holds
// are untouched, and the temporary file is gone.
TEST_F(RealFileFaultsTest, AFinalNameTakenByAFolderIsReportedAndTheFolderKept)
{
    ASSERT_EQ(startQuickSession(p), 1);
    ASSERT_EQ(logData(p), 1);
    const fs::path waveform = p.workDir / "waveforms/taken.kelvaro";
    const fs::path csv = p.workDir / "datalogs/taken.csv";
    const fs::path picture = p.workDir / sessionReadingPath(p, ".png");
    const fs::path report = quick / "_report.docx";
    struct Case {
        const char* name;
        fs::path path;
        std::function<bool()> write;   // true when the writer gave its failure
        const char* message;
    };
    const Case cases[] = {
        {"waveform", waveform, [&] { return storeAs(waveform) == -5; }, "> ERROR #2175: Could not close Kelvaro file.\n"},
        {"CSV", csv, [&] { return csvAs(csv) == -4; }, "> ERROR #2154: Could not close log file.\n"},
        {"picture", picture, [&] { return !savePNG(p, ExportTo::SessionReading); }, "> ERROR #2131: Could not save PNG file to disk.\n"},
        {"report", report, [&] { return saveReport(p) == -1; },
         "> ERROR #2051: Cannot write report. Please verify that the session directory can be written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.path);
        std::ofstream(c.path / "inside") << "kept";
        const std::vector<std::string> before = entries(c.path.parent_path());
        clearLog();
        EXPECT_TRUE(c.write());
        EXPECT_EQ(b.log(), c.message);
        EXPECT_EQ(readFile(c.path / "inside"), "kept");
        EXPECT_EQ(entries(c.path.parent_path()), before);
    }
}

// A file asked for in a folder that is not there cannot be created; nothing else is made.
TEST_F(RealFileFaultsTest, AFileInAMissingFolderCannotBeCreated)
{
    const fs::path gone = p.workDir / "waveforms/gone";
    clearLog();
    EXPECT_EQ(storeAs(gone / "x.kelvaro"), -2);
    EXPECT_EQ(b.log(), "> ERROR #2172: Could not create Kelvaro file.\n");
    clearLog();
    EXPECT_EQ(csvAs(gone / "x.csv"), -1);
    EXPECT_EQ(b.log(), "> ERROR #2151: Could not create log file.\n");
    EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
}  // namespace kelvaro
