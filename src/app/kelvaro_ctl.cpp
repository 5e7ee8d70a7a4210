// kelvaro-ctl: sends command lines to a running kelvaro over its control socket and prints
// the answers.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "remote/control_client.h"

namespace {

const char kUsage[] =
    "usage: kelvaro-ctl --socket PATH [--timeout SECONDS] [COMMAND ...]\n"
    "Sends each COMMAND to the kelvaro listening on PATH and prints each answer on a line of its\n"
    "own. Without a COMMAND it sends the lines of the standard input, skipping empty ones.\n"
    "  --socket PATH       the control socket of the running program\n"
    "  --timeout SECONDS   how long to wait for each answer (default 120)\n"
    "  --help              print this and exit\n"
    "Exit status: 0 when no answer was an error, 1 when one began with ERR, 2 on a usage error\n"
    "or when the program cannot be reached, 3 when an answer did not come.\n";

int usageError(const std::string& why)
{
    std::fprintf(stderr, "kelvaro-ctl: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Seconds as milliseconds for poll(); false unless a positive number.
bool parseTimeout(const std::string& text, int* ms)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot read, so "5s" leaves end on the 's' and is
    // refused. Empty text would leave end at the terminator and needs its own test; "inf" and
    // "nan" do parse.
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) return false;
    // Rounded up so that a tiny positive wait never becomes 0: 0.0004 s gives 1 ms. Values too
    // large for an int are then held at INT_MAX, since casting them would be undefined.
    const double millis = std::ceil(seconds * 1000.0);
    *ms = millis >= INT_MAX ? INT_MAX : static_cast<int>(millis);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socketPath;
    int timeoutMs = 120 * 1000;
    std::vector<std::string> commands;
    // True until "--" or the first command; after that even a word such as "--help" is sent as a
    // command.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && (arg == "--socket" || arg == "--timeout")) {
            if (i + 1 == argc) return usageError(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--socket") socketPath = value;
            else if (!parseTimeout(value, &timeoutMs)) return usageError("not a number of seconds: " + value);
        } else if (options && arg.rfind("--socket=", 0) == 0) {
            socketPath = arg.substr(9);
        } else if (options && arg.rfind("--timeout=", 0) == 0) {
            const std::string value = arg.substr(10);
            if (!parseTimeout(value, &timeoutMs)) return usageError("not a number of seconds: " + value);
        } else if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            // Only a double dash marks an option: "-x" falls through and is sent as a command.
            return usageError("unknown option " + arg);
        } else {
            options = false;  // the commands begin
            commands.push_back(arg);
        }
    }
    if (socketPath.empty()) return usageError("--socket PATH is required");
    // Checked before connecting, so a bad command late in the list stops the run before the
    // earlier ones are sent.
    for (const auto& c : commands)
        if (c.find('\n') != std::string::npos) return usageError("a command cannot contain a line break");

    kelvaro::ControlClient client;
    std::string error;
    if (!client.connect(socketPath, &error)) {
        std::fprintf(stderr, "kelvaro-ctl: cannot connect to %s: %s\n", socketPath.c_str(), error.c_str());
        return 2;
    }

    // An ERR answer is only remembered; the commands after it are still sent.
    bool anyError = false;
    // Sends one command and prints its answer; false when no answer came.
    auto ask = [&](const std::string& command) {
        const auto answer = client.ask(command, timeoutMs, &error);
        if (!answer) {
            std::fprintf(stderr, "kelvaro-ctl: no answer to \"%s\": %s\n", command.c_str(), error.c_str());
            return false;
        }
        if (answer->rfind("ERR", 0) == 0) anyError = true;
        std::fwrite(answer->data(), 1, answer->size(), stdout);
        std::fputc('\n', stdout);
        // Into a pipe stdout is block-buffered; flushing lets a reader see each answer before the
        // next command goes out.
        std::fflush(stdout);
        return true;
    };

    if (!commands.empty()) {
        for (const auto& c : commands)
            if (!ask(c)) return 3;
    } else {
        for (std::string line; std::getline(std::cin, line);) {
            // Lines ending in CR LF keep their CR after getline. It goes before the empty test, so
            // a lone CR counts as an empty line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (!ask(line)) return 3;
        }
    }
    // Reached only when each command sent was answered; input without commands gives 0.
    return anyError ? 1 : 0;
}
