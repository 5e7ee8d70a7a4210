/*
 * Feeds argument lists to parseOptions and checks the link, paths and flags in the optional
 * result, or the error text when there is none. The names that linkName and windowTitle build for
 * display are checked against fixed strings. The last test goes on from a desktop start to
 * desktopWorkDir and makes real folders below the current directory, so it needs one that can be
 * written. No test uses what another leaves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program/directories.h"
#include "program/options.h"

namespace kelvaro {
namespace {

TEST(Options, ChooseTheLink)
{
    struct Case {
        std::vector<std::string> args;
        Options::Link link;
        std::string model, device, linkName;
    };
    // No arguments means the Ftdi link and model Q4, and Q4 also stands when --simulate names no
    // model. A device path works as its own link name, given either as the next argument or after
    // an equals sign.
    const Case cases[] = {
        {{}, Options::Link::Ftdi, "Q4", "", "USB"},
        {{"--simulate"}, Options::Link::Simulate, "Q4", "", "simulated"},
        {{"--simulate=Q2"}, Options::Link::Simulate, "Q2", "", "simulated"},
        {{"--simulate=Q20"}, Options::Link::Simulate, "Q20", "", "simulated"},
        {{"--device", "/dev/ttyUSB0"}, Options::Link::Device, "Q4", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {{"--device=/dev/ttyUSB1"}, Options::Link::Device, "Q4", "/dev/ttyUSB1", "/dev/ttyUSB1"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = parseOptions(c.args, &error);
        // Stops here on a failed parse, because the lines below dereference the optional.
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->link, c.link);
        EXPECT_EQ(o->model, c.model);
        EXPECT_EQ(o->devicePath, c.device);
        EXPECT_EQ(linkName(*o), c.linkName);
    }
    EXPECT_EQ(parseOptions({"--simulate", "--control", "/run/k.sock"}, nullptr)->controlPath, "/run/k.sock");
    EXPECT_EQ(parseOptions({"--control=k.sock"}, nullptr)->controlPath, "k.sock");
    EXPECT_EQ(parseOptions({}, nullptr)->controlPath, "");   // off unless asked for
    EXPECT_EQ(parseOptions({"--report", "sessions/S/B_log.csv"}, nullptr)->reportLog, "sessions/S/B_log.csv");
    // The space stays in the path: arguments arrive already split and are not split again.
    EXPECT_EQ(parseOptions({"--report=a b_log.csv"}, nullptr)->reportLog, "a b_log.csv");
    EXPECT_EQ(parseOptions({}, nullptr)->reportLog, "");
    EXPECT_TRUE(parseOptions({"--help"}, nullptr)->help);
    EXPECT_TRUE(parseOptions({"--version"}, nullptr)->version);
}

TEST(Options, TheWindowTitleNamesTheProgramTheModelAndTheLink)
{
    EXPECT_EQ(windowTitle("Q4", "simulated"), "Kelvaro v2.7.1 \u2014 RIR Ezidozev Q4 \u2014 simulated");
    EXPECT_EQ(windowTitle("Q20", "/dev/ttyUSB0"), "Kelvaro v2.7.1 \u2014 RIR Ezidozev Q20 \u2014 /dev/ttyUSB0");
    // An empty model takes its whole middle part with it, maker's words and dash included.
    EXPECT_EQ(windowTitle("", "USB"), "Kelvaro v2.7.1 \u2014 USB");   // before the model is known
}

TEST(Options, RejectWhatTheyDoNotKnow)
{
    // A missing value is refused both at the end of the line and after an equals sign, and model
    // names are case-sensitive, so q4 fails. The last three lists pair --report with another mode,
    // which is refused in either order.
    const std::vector<std::vector<std::string>> bad{
        {"--simulate=Q5"}, {"--simulate="}, {"--simulate=q4"}, {"--device"}, {"--device="}, {"--control"}, {"--control="},
        {"--fast"}, {"simulate"}, {"-x"}, {"--report"}, {"--report="}, {"--report", "l_log.csv", "--simulate"},
        {"--control", "k.sock", "--report", "l_log.csv"}, {"--report=l_log.csv", "--device", "/dev/ttyUSB0"},
    };
    for (const auto& args : bad) {
        // A fresh string for each case, so that text from an earlier refusal cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(parseOptions(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// From the desktop's menu the folders go to ~/Kelvaro, made once; a file in its place or no
// home directory is said, never written over.
TEST(Options, FromTheDesktopTheFoldersGoToKelvaroInTheHomeDirectory)
{
    namespace fs = std::filesystem;
    std::string error;
    const auto o = parseOptions({"--from-desktop", "--simulate"}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->fromDesktop);

    const fs::path home = fs::current_path() / "home";
    fs::create_directory(home);
    for (int run = 0; run < 2; ++run) {   // made the first time, found the second
        const auto dir = desktopWorkDir(home.c_str(), &error);
        ASSERT_TRUE(dir) << error;
        EXPECT_EQ(*dir, home / "Kelvaro");
        EXPECT_TRUE(fs::is_directory(*dir));
    }

    const fs::path other = fs::current_path() / "other";
    fs::create_directory(other);
    // The temporary stream closes at the end of this statement, so the file is on disk before
    // desktopWorkDir meets it.
    std::ofstream(other / "Kelvaro") << "not a folder";
    EXPECT_FALSE(desktopWorkDir(other.c_str(), &error));
    EXPECT_NE(error.find("/other/Kelvaro could not be made"), std::string::npos) << error;
    EXPECT_FALSE(desktopWorkDir(nullptr, &error));
    EXPECT_FALSE(desktopWorkDir("relative", &error));
    EXPECT_EQ(error, "no home directory (HOME is not set to an absolute path)");
}

}  // namespace
}  // namespace kelvaro
