#include <gtest/gtest.h>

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
    EXPECT_EQ(parseOptions({"--report=a b_log.csv"}, nullptr)->reportLog, "a b_log.csv");
    EXPECT_EQ(parseOptions({}, nullptr)->reportLog, "");
    EXPECT_TRUE(parseOptions({"--help"}, nullptr)->help);
    EXPECT_TRUE(parseOptions({"--version"}, nullptr)->version);
}

TEST(Options, TheWindowTitleNamesTheProgramTheModelAndTheLink)
{
    EXPECT_EQ(windowTitle("Q4", "simulated"), "Kelvaro v2.7.1 \u2014 RIR Ezidozev Q4 \u2014 simulated");
    EXPECT_EQ(windowTitle("Q20", "/dev/ttyUSB0"), "Kelvaro v2.7.1 \u2014 RIR Ezidozev Q20 \u2014 /dev/ttyUSB0");
    EXPECT_EQ(windowTitle("", "USB"), "Kelvaro v2.7.1 \u2014 USB");   // before the model is known
}

TEST(Options, RejectWhatTheyDoNotKnow)
{
    const std::vector<std::vector<std::string>> bad{
        {"--simulate=Q5"}, {"--simulate="}, {"--simulate=q4"}, {"--device"}, {"--device="}, {"--control"}, {"--control="},
        {"--fast"}, {"simulate"}, {"-x"}, {"--report"}, {"--report="}, {"--report", "l_log.csv", "--simulate"},
        {"--control", "k.sock", "--report", "l_log.csv"}, {"--report=l_log.csv", "--device", "/dev/ttyUSB0"},
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(parseOptions(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

}  // namespace
}  // namespace kelvaro
