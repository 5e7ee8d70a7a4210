// The program's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvaro {

struct Options {
    enum class Link { Ftdi, Device, Simulate };
    Link link = Link::Ftdi;
    std::string devicePath;      // with --device
    std::string model = "Q4";    // with --simulate
    std::string controlPath;     // with --control: the remote-control socket, else none
    std::string reportLog;       // with --report: the session log whose report is made, and no more
    std::string resultsUrl;      // with --results: the results server readings are forwarded to
    bool fromDesktop = false;    // --from-desktop: the folders go to ~/Kelvaro, not the current directory
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. An unknown option, a missing device path or
// an unknown model, or --report with a link or a control socket, gives nullopt and a reason
// in *error.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error);

std::string usageText();

// The link as the window title names it: "simulated", the device path, or "USB".
std::string linkName(const Options& o);
// "Kelvaro v2.7.1 — RIR Ezidozev Q4 — simulated"; without the model while it is not known.
std::string windowTitle(const std::string& model, const std::string& link);

}  // namespace kelvaro
