// The kelvaro program itself, run as a child process on Qt's offscreen platform: what reaches
// it from outside (signals, a wrong device) and what it leaves behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
