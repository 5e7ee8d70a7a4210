/*
 * Reads the argument list once from left to right into an Options value, and words the usage text,
 * the link's name and the window title. The first bad argument ends the parse with a reason, and a
 * repeated option overwrites its earlier value. Whether --report goes with the other options is
 * tested only after the loop, because they may come in either order.
 */
#include "program/options.h"

#include "base/version.h"
#include "instrument/sim/models.h"
#include "store/server_store.h"

namespace kelvaro {

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error)
{
    Options o;
    // Returns the empty result itself, so a branch can give its reason and leave in one statement;
    // a null error just drops the reason.
    auto fail = [&](std::string why) -> std::optional<Options> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Counted by index because an option written with a space takes the next argument as its value
    // and steps i past it.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Only noted: parsing goes on, so an unknown option after --help still fails.
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--simulate" || a.rfind("--simulate=", 0) == 0) {
            o.link = Options::Link::Simulate;
            // "--simulate" has 10 characters, so a longer argument has '=' at index 10 and the
            // model from index 11: "--simulate=Q8" gives "Q8". Without a model the one already in
            // o stays, Q4 unless an earlier argument changed it.
            if (a.size() > 10) {
                o.model = a.substr(11);
                if (!sim::findModel(o.model)) return fail("unknown model '" + o.model + "'");
            }
        } else if (a == "--device") {
            // The bounds test must come first, since args[i + 1] does not exist when --device is
            // the last argument.
            if (i + 1 >= args.size() || args[i + 1].empty()) return fail("--device needs a path");
            o.link = Options::Link::Device;
            o.devicePath = args[++i];
        } else if (a.rfind("--device=", 0) == 0) {
            o.link = Options::Link::Device;
            o.devicePath = a.substr(9);
            if (o.devicePath.empty()) return fail("--device needs a path");
        } else if (a == "--control") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return fail("--control needs a path");
            o.controlPath = args[++i];
        } else if (a.rfind("--control=", 0) == 0) {
            o.controlPath = a.substr(10);
            if (o.controlPath.empty()) return fail("--control needs a path");
        } else if (a == "--report") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return fail("--report needs a session log");
            o.reportLog = args[++i];
        } else if (a.rfind("--report=", 0) == 0) {
            o.reportLog = a.substr(9);
            if (o.reportLog.empty()) return fail("--report needs a session log");
        } else if (a == "--from-desktop") {
            o.fromDesktop = true;
        } else if (a == "--results") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return fail("--results needs a server URL or service name");
            o.resultsUrl = args[++i];
            // Tested while parsing, so a refused server is reported like any other bad argument.
            if (const auto refused = refusedServer(o.resultsUrl, "--results")) return fail(*refused);
        } else if (a.rfind("--results=", 0) == 0) {
            o.resultsUrl = a.substr(10);
            if (o.resultsUrl.empty()) return fail("--results needs a server URL or service name");
            if (const auto refused = refusedServer(o.resultsUrl, "--results")) return fail(*refused);
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    // Ftdi is also the value when no link option was given, so anything else means --device or
    // --simulate was used. --results is not part of this test and may accompany --report.
    if (!o.reportLog.empty() && (o.link != Options::Link::Ftdi || !o.controlPath.empty()))
        return fail("--report opens no instrument and no control socket");
    return o;
}

// The model names and the default here are plain text, apart from sim::findModel and
// Options::model that parseOptions uses; a change there has to be repeated here.
std::string usageText()
{
    return "Usage: kelvaro [--device PATH | --simulate[=MODEL]] [--control PATH] [--results URL]\n"
           "               [--from-desktop] [--help] [--version]\n"
           "       kelvaro --report LOG\n"
           "  (no option)        open the first FTDI USB serial converter\n"
           "  --device PATH      use a serial device node, e.g. /dev/ttyUSB0\n"
           "  --simulate[=MODEL] use the simulated instrument: Q2, Q4 (default), Q8, Q12, Q16, Q20\n"
           "  --control PATH     take remote-control commands on a Unix socket made at PATH\n"
           "                     (mode 0600, in a directory only you can write to)\n"
           "  --results URL      forward every reading to a PostgreSQL results server as well as\n"
           "                     results.sqlite here, e.g. postgresql://qa@dbhost/kelvaro or a\n"
           "                     libpq service name (the password from ~/.pgpass or the service file)\n"
           "  --from-desktop     keep the settings, logs and pictures in ~/Kelvaro (made when\n"
           "                     missing) instead of the current directory: the desktop entry's way\n"
           "  --report LOG       write the report of a session log (sessions/ID/BOARD_log.csv)\n"
           "                     beside it, print its path and end: no window, no instrument\n"
           "  --help             show this text\n"
           "  --version          show the version\n";
}

// Goes by link alone: after "--device X --simulate" devicePath still holds X, but the name is
// "simulated".
std::string linkName(const Options& o)
{
    switch (o.link) {
    case Options::Link::Simulate: return "simulated";
    case Options::Link::Device: return o.devicePath;
    case Options::Link::Ftdi: break;
    }
    return "USB";
}

// The product and the model each bring their own trailing dash, so an empty model leaves a single
// dash before the link.
std::string windowTitle(const std::string& model, const std::string& link)
{
    std::string title = productTitle() + " \u2014 ";
    if (!model.empty()) title += "RIR Ezidozev " + model + " \u2014 ";
    return title + link;
}

}  // namespace kelvaro
