// The kelvaro program itself, run as a child process on Qt's offscreen platform: what reaches
// it from outside (signals, a wrong device) and what it leaves behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDataStream>
#include <QRect>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kelvaro_process.h"

namespace {

using kelvaro::test::Kelvaro;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Generous: the sanitizer builds start slowly. The program ends as soon as it can.
constexpr int kLimitMs = 60000;

TEST(KelvaroProcess, ASignalFromTheVeryStartTakesTheClosePath)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ::unlink("user.ini");
        Kelvaro k({"--simulate"});
        ASSERT_TRUE(k.running());
        k.signal(sig);
        const std::optional<int> status = k.wait(kLimitMs);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile("stderr.txt");
        // Start-up stopped before it loaded any settings: there were none to save.
        EXPECT_FALSE(std::ifstream("user.ini").good());
    }
}

TEST(KelvaroProcess, ARefusedDeviceEndsWithError1001AndLeavesEveryFileAlone)
{
    const std::string settings = "USER_DIELK\t\t\t3.100;\n";   // the operator's, whatever it holds
    std::ofstream("user.ini") << settings;
    std::ofstream("capture.bin") << "measurements";
    Kelvaro k({"--device", "capture.bin"});
    ASSERT_TRUE(k.running());
    k.signal(SIGTERM);   // closes the "Error #1001" popup, which nobody answers here
    const std::optional<int> status = k.wait(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(readFile("stderr.txt").find("kelvaro: Error #1001: Could not initialize the RIR Ezidozev. "
                                          "capture.bin is not a serial device (not a character device).\n"),
              std::string::npos)
        << readFile("stderr.txt");
    EXPECT_EQ(readFile("capture.bin"), "measurements");
    EXPECT_EQ(readFile("user.ini"), settings);
}

// "kelvaro --report" makes a session's report from its log, run from anywhere, without a
// window or an instrument; a log it cannot read is said on stderr with a failure status.
TEST(KelvaroProcess, ReportMakesASessionsReportFromItsLogAndEnds)
{
    namespace fs = std::filesystem;
    fs::create_directories("run/sessions/Lot 42/readings");
    fs::create_directories("elsewhere");
    // A picture's header is all the report needs of it.
    std::ofstream("run/sessions/Lot 42/readings/B_t-0.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x05\0\0\0\x02\xD0\x08\x02\0\0\0", 29);
    std::ofstream("run/sessions/Lot 42/B_log.csv")
        << "SessionID,BoardID,Customer,Part,Rev,CouponLabel,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,"
           "Lower Limit,Upper Limit,IsDiff,Trace,Space,ImageFile\n"
           "\"Lot 42 \",\"B \",\"C \",\"P \",\"R \",\"L1\",\"t\",\"PASS\",1,2,3,4,5,6,1,0,0,"
           "sessions/Lot 42/readings/B_t-0.png\n";
    const std::string elsewhere = fs::absolute("elsewhere").string();
    const fs::path report = fs::absolute("run/sessions/Lot 42/B_report.docx");
    const fs::path pdf = fs::absolute("run/sessions/Lot 42/B_report.pdf");

    Kelvaro k({"--report", "../run/sessions/Lot 42/B_log.csv"}, elsewhere);
    ASSERT_TRUE(k.running());
    std::optional<int> status = k.wait(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile(elsewhere + "/stderr.txt");
    EXPECT_EQ(readFile(elsewhere + "/stdout.txt"), report.string() + "\n" + pdf.string() + "\n");
    EXPECT_EQ(readFile(elsewhere + "/stderr.txt"), "");
    EXPECT_NE(readFile(report.string()).find("word/media/image1.png"), std::string::npos);
    // The PDF beside it, made without a display.
    EXPECT_EQ(readFile(pdf.string()).substr(0, 5), "%PDF-");
    EXPECT_FALSE(fs::exists(elsewhere + "/user.ini"));

    // With report_statistics on in the kelvaro.ini the session ran beside, the .docx ends with
    // the statistics: L1 read twice has an I-MR chart, painted after the two readings' pictures.
    EXPECT_EQ(readFile(report.string()).find("word/media/image2.png"), std::string::npos);
    std::ofstream("run/sessions/Lot 42/B_log.csv", std::ios::app)
        << "\"Lot 42 \",\"B \",\"C \",\"P \",\"R \",\"L1\",\"t\",\"PASS\",1.5,2,3,4,5,6,1,0,0,"
           "sessions/Lot 42/readings/B_t-0.png\n";
    std::ofstream("run/kelvaro.ini") << "report_statistics = on\n";
    Kelvaro again({"--report", "../run/sessions/Lot 42/B_log.csv"}, elsewhere);
    status = again.wait(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile(elsewhere + "/stderr.txt");
    EXPECT_NE(readFile(report.string()).find("word/media/image3.png"), std::string::npos);

    Kelvaro missing({"--report", "gone_log.csv"}, elsewhere);
    status = missing.wait(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(readFile(elsewhere + "/stderr.txt"),
              "kelvaro: Cannot open the session log " + elsewhere + "/gone_log.csv: No such file or directory.\n");
    EXPECT_EQ(readFile(elsewhere + "/stdout.txt"), "");
}

// A window place cut short in a kelvaro.ini that is a link: the window is fitted instead, and at
// exit a usable place goes to the file the link leads to; the link and the other lines stay.
TEST(KelvaroProcess, AWindowPlaceCutShortIsNotPutBackAndTheLinkStays)
{
    namespace fs = std::filesystem;
    fs::create_directories("conf");
    const std::string own = "# bench 3\nscanner_beep = on\n";
    std::ofstream("conf/bench.ini") << own << "window_geometry = AdnQywADAAAAAAAAAAAAAAAABAMAAALm\n";
    fs::create_symlink("conf/bench.ini", "kelvaro.ini");
    Kelvaro k({"--simulate"});
    ASSERT_TRUE(k.running());
    k.signal(SIGTERM);
    const std::optional<int> status = k.wait(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(readFile("stderr.txt").find("Error #2272"), std::string::npos) << readFile("stderr.txt");

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("kelvaro.ini")));
    const std::string text = readFile("conf/bench.ini");
    ASSERT_EQ(text.substr(0, own.size()), own);
    const std::string key = "window_geometry = ";
    ASSERT_EQ(text.substr(own.size(), key.size()), key);
    QByteArray kept = QByteArray::fromBase64(QByteArray::fromStdString(text.substr(own.size() + key.size())));
    // Qt's encoding: a mark, a version, the frame's rectangle and the window's own.
    QDataStream in(kept);
    quint32 mark = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    in >> mark >> major >> minor >> frame >> normal;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    EXPECT_GE(normal.width(), 1024);
    EXPECT_GE(normal.height(), 576);
}

// The first start on a 1920 x 1080 screen (no window place kept yet) opens the window at the
// screen's size, not at the designed 1280 x 720 with its smaller verdict.
TEST(KelvaroProcess, TheFirstStartOpensAtTheScreensSize)
{
    std::ofstream("screen.json") << R"({"windowFrameMargins": false, "screens": [{"name": "big", "x": 0, "y": 0,
        "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    const std::string config = (std::filesystem::current_path() / "screen.json").string();
    Kelvaro k({"--simulate"}, {}, {"QT_QPA_PLATFORM=offscreen:configfile=" + config});
    ASSERT_TRUE(k.running());
    k.signal(SIGTERM);
    const std::optional<int> status = k.wait(kLimitMs);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile("stderr.txt");
    const std::string text = readFile("kelvaro.ini");
    const std::string key = "window_geometry = ";
    ASSERT_EQ(text.substr(0, key.size()), key) << text;
    QDataStream in(QByteArray::fromBase64(QByteArray::fromStdString(text.substr(key.size()))));
    quint32 mark = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    in >> mark >> major >> minor >> frame >> normal;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(frame, QRect(0, 0, 1920, 1080));
}

// A defined session of `count` readings in dir, each with a picture of 64 KiB and a trace of
// 1024 points (links to one file each: the report reads every reading's own name).
void writeLongSession(const std::string& dir, int count)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/sessions/S/readings");
    std::string picture("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x05\0\0\0\x02\xD0\x08\x02\0\0\0", 29);
    for (unsigned i = 0; picture.size() < (64u << 10); ++i) picture.push_back(static_cast<char>((i * 2654435761u) >> 24));
    std::ofstream(dir + "/picture.png", std::ios::binary) << picture;
    std::ofstream trace(dir + "/trace.csv", std::ios::binary);
    trace << "in,Ohm\n";
    for (int k = 0; k < 1024; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%3.3f,%3.3f\n", 90.0 + 30.0 * k / 1023, 50.0 + 0.3 * ((k * 37) % 7 - 3));
        trace << line;
    }
    trace.close();
    std::ofstream log(dir + "/sessions/S/B_log.csv", std::ios::binary);
    log << "SessionID,BoardID,Customer,Part,Rev,CouponLabel,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,"
           "Lower Limit,Upper Limit,IsDiff,Trace,Space,ImageFile\n";
    for (int i = 0; i < count; ++i) {
        const std::string name = dir + "/sessions/S/readings/B_t-" + std::to_string(i);
        fs::create_hard_link(dir + "/picture.png", name + ".png");
        fs::create_hard_link(dir + "/trace.csv", name + ".csv");
        char line[256];
        std::snprintf(line, sizeof line,
                      "\"S \",\"B \",\"C \",\"P \",\"R \",\"L%d\",\"t\",\"PASS\",%.3f,50,49,51,45,55,1,5,7,"
                      "sessions/S/readings/B_t-%d.png\n",
                      i % 4 + 1, 50.0 + 0.01 * (i % 50), i);
        log << line;
    }
}

// The memory "kelvaro --report" takes does not grow with the session: the pictures go from
// their files into the .docx and the PDF is drawn a page at a time, so ten times the readings
// (90 MB more of pictures, 900 pages more of PDF) take next to nothing more at the peak.
// Held in memory, the pictures alone took three times their size.
TEST(KelvaroProcess, AReportsMemoryDoesNotGrowWithTheSession)
{
    // A sanitizer's allocator keeps freed memory aside for a while; here it is reused at once.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":quarantine_size_mb=0";
    long peakKb[2] = {};
    const int counts[2] = {100, 1000};
    for (int i = 0; i < 2; ++i) {
        const std::string dir = std::filesystem::absolute("run" + std::to_string(counts[i])).string();
        writeLongSession(dir, counts[i]);
        Kelvaro k({"--report", "sessions/S/B_log.csv"}, dir, {asanOptions});
        ASSERT_TRUE(k.running());
        const std::optional<int> status = k.wait(5 * kLimitMs);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile(dir + "/stderr.txt");
        peakKb[i] = k.peakKb();
        std::printf("kelvaro --report of %d readings: peak %ld KiB\n", counts[i], peakKb[i]);
        std::filesystem::remove_all(dir);
    }
    EXPECT_LT(peakKb[1] - peakKb[0], 16 * 1024) << "from " << peakKb[0] << " KiB to " << peakKb[1] << " KiB";
}

}  // namespace
