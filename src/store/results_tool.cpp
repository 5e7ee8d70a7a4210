/*
 * Turns command-line words into one action on the results store. Words before the command set the
 * folder, the command is looked up in a table that also holds its permitted options, and the
 * options are gathered into a map, checked and copied into a ReadingFilter. Bad usage ends the run
 * with 2 before the store is opened; a failure while working ends it with 1. The supervisor
 * command leaves before option parsing, and report leaves before the check that a store exists,
 * because it can work from the logs alone. Listings open the store to read, while import and push
 * open it to write.
 */
#include "store/results_tool.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>
#include <optional>

#include "files/pdf_report.h"
#include "files/preferences_text.h"
#include "files/read_file.h"
#include "files/safe_file.h"
#include "stats/stats_output.h"
#include "store/log_import.h"
#include "store/record_fields.h"
#include "store/results_output.h"
#include "store/results_store.h"
#include "store/server_store.h"

namespace kelvaro {

namespace {

// Goes to out when help is asked for, and to err below the message when the command line is wrong.
// Nothing ties these texts to the table in commands(), so a new command or option has to be added
// in both places.
constexpr char kUsage[] =
    "Usage: kelvaro-results [--dir DIR] COMMAND [OPTIONS]\n"
    "Lists, imports and forwards the results store DIR/results.sqlite (DIR: the working directory,\n"
    "the current one by default).\n"
    "Commands:\n"
    "  sessions   list the sessions\n"
    "  readings   list the readings, with their sessions\n"
    "  voids      list the voided readings, with the reasons\n"
    "  stats      statistics of the readings by coupon class: capability and control chart\n"
    "  import     take the session logs under DIR/sessions into the store\n"
    "  push       send what waits in the store to the results server\n"
    "  report     a lot's PDF report: every board of a Session ID and the lot's statistics\n"
    "  supervisor add, remove or list the supervisors who may allow readings while LOG is locked\n"
    "'kelvaro-results COMMAND --help' describes a command.\n";

constexpr char kSessionsUsage[] =
    "Usage: kelvaro-results [--dir DIR] sessions [--format csv|json]\n"
    "Lists the stored sessions in the order stored, as CSV (the default) or JSON.\n";

constexpr char kReadingsUsage[] =
    "Usage: kelvaro-results [--dir DIR] readings [--coupon L] [--session ID] [--board B] [--serial S]\n"
    "                       [--verdict V] [--from ISO] [--to ISO] [--calibration ID]\n"
    "                       [--since-verification ID] [--format csv|json]\n"
    "Lists the stored readings with their sessions, in the order stored, as CSV (the default) or JSON.\n"
    "Each option given narrows the list: --session is a defined session's ID; --from and --to are\n"
    "ISO 8601 times with their offset (2026-12-01T00:00:00+01:00), from included, to excluded, and\n"
    "--from must be before --to. The verdict column is the one logged; voided and void_reason say\n"
    "whether the operator voided the reading and why; then what the judgement found: validity (VALID,\n"
    "NO CONTACT, SHORT), reason, the worst place (worst_in, worst_percent), its value and margin to the\n"
    "nearer limit, samples_outside, decision_rule and uncertainty (U, Ohm), empty where not known.\n"
    "--verdict PASS, FAIL, \"CONDITIONAL PASS\" or \"CONDITIONAL FAIL\" takes the readings of a coupon\n"
    "logged so and not voided, \"NO CONTACT\" or SHORT the readings of no coupon (logged with the\n"
    "refusal off) not voided, VOID the voided ones. --calibration takes the readings taken under that\n"
    "calibration, --since-verification those taken since that verification on a standard (until the\n"
    "next), each named by its record's uuid (--verification is the same as --since-verification).\n"
    "A listing only reads the store: it is never made or changed.\n";

constexpr char kVoidsUsage[] =
    "Usage: kelvaro-results [--dir DIR] voids [--coupon L] [--session ID] [--board B] [--serial S]\n"
    "                       [--from ISO] [--to ISO] [--format csv|json]\n"
    "Lists the voids in the order stored, as CSV (the default) or JSON: when each was made and its\n"
    "reason, then the reading it takes back (session, board, coupon or serial, time stamp, verdict as\n"
    "logged, average and limits, log and line). The options take the voids of the readings they\n"
    "take, as for 'readings'.\n";

constexpr char kStatsUsage[] =
    "Usage: kelvaro-results [--dir DIR] stats [--coupon L] [--session ID] [--board B] [--serial S]\n"
    "                       [--verdict V] [--from ISO] [--to ISO] [--format table|csv|json] [--points]\n"
    "Statistics of the readings the options take (as for 'readings'; voided readings and those of no\n"
    "coupon, NO CONTACT or SHORT, left out), by\n"
    "coupon class: a label with its nominal impedance and mode, or a quick session's limits. For each:\n"
    "N, mean, sample standard deviation, minimum, maximum, range, % PASS, Cp and Cpk against the\n"
    "limits, and the individuals and moving-range chart's limits with the readings that break a run\n"
    "rule. Sigma for Cp, Cpk and the chart is the average moving range / 1.128. A figure that needs\n"
    "more readings is n/a in the table, empty in CSV and null in JSON. As a table (the default), CSV\n"
    "or JSON; --points adds each class's chart points (values, moving ranges, rules) to the JSON\n"
    "(with --format json only). % PASS counts PASS and CONDITIONAL PASS; where a class has a\n"
    "conditional band or a reading left out, the conditional bands and the readings left out are\n"
    "counted apart in three more columns (always in the JSON).\n";

constexpr char kImportUsage[] =
    "Usage: kelvaro-results [--dir DIR] import\n"
    "Takes every session log DIR/sessions/*/*_log.csv, and its voids file, into the store. A reading\n"
    "already stored is not stored again. A line that does not read (a value that is not a finite\n"
    "number, say) is named, counted and passed over, and the import goes on. Exits 1 when a log or\n"
    "line did not read.\n";

constexpr char kPushUsage[] =
    "Usage: kelvaro-results [--dir DIR] push [--results URL]\n"
    "Sends what waits in the store to the results server: URL (postgresql://user@host/db or\n"
    "service=NAME), else the 'results' key of DIR/kelvaro.ini, else of the computer's shared\n"
    "/etc/kelvaro/kelvaro.ini. The password comes from ~/.pgpass,\n"
    "a service file or PGPASSWORD, never from the command line.\n";

constexpr char kReportUsage[] =
    "Usage: kelvaro-results [--dir DIR] report --session LOT [--output FILE]\n"
    "Writes the PDF report of a lot: every board logged under the Session ID LOT (the session logs\n"
    "DIR/sessions/LOT/*_log.csv, in the order of their first readings), each with its cover and a page\n"
    "per reading, after the lot's cover with its boards and figures, then the lot's statistics by\n"
    "coupon class (voided readings left out) with their I-MR charts. A quick session's ID makes the\n"
    "report of its one log. FILE is DIR/sessions/LOT/LOT_lot.pdf unless given; its path is printed.\n"
    "The graphs' coupon marks come from the store when there is one.\n";

// One row of the command table. The parser only tests whether a word is in options: a word found
// there takes the next word as its value, so a new flag without a value also needs its own branch
// beside the one for --points.
struct Command {
    const char* usage;
    std::vector<std::string> options;   // each takes a value, but a flag (--points)
};

// The table is built on the first call and lives until the program ends, so the iterator and the
// usage pointer that runResultsTool keeps into it stay valid. The supervisor row has no options
// because that command's words are handed on before the option parser runs.
const std::map<std::string, Command>& commands()
{
    static const std::map<std::string, Command> table = {
        {"sessions", {kSessionsUsage, {"--format"}}},
        {"readings", {kReadingsUsage, {"--coupon", "--session", "--board", "--serial", "--verdict", "--from", "--to",
                                       "--calibration", "--since-verification", "--verification", "--format"}}},
        {"voids", {kVoidsUsage, {"--coupon", "--session", "--board", "--serial", "--from", "--to", "--format"}}},
        {"stats", {kStatsUsage, {"--coupon", "--session", "--board", "--serial", "--verdict", "--from", "--to", "--format", "--points"}}},
        {"import", {kImportUsage, {}}},
        {"push", {kPushUsage, {"--results"}}},
        {"report", {kReportUsage, {"--session", "--output"}}},
        {"supervisor", {kSupervisorUsage, {}}},
    };
    return table;
}

// Returns the exit status for bad usage, so that a check can print its message and leave in one
// return statement.
int badUsage(std::ostream& err, const std::string& message, const char* usage)
{
    err << "kelvaro-results: " << message << '\n' << usage;
    return 2;
}

// The 'results' key of DIR/kelvaro.ini, else of the computer's shared preferences file (as the
// program reads them); "" when neither sets it, nothing (with *error) when a file is there but
// does not read. *from names the file the value comes from.
std::optional<std::string> configuredServer(const std::filesystem::path& dir, std::string* from, std::string* error)
{
    std::string url;
    // The shared file is read first and DIR's second, so that a later value simply overwrites an
    // earlier one. With A in the shared file and B in DIR's, url ends as B and *from names DIR's
    // file; with the key in the shared file alone, A stands.
    for (const std::filesystem::path& ini : {systemPreferencesPath(), dir / "kelvaro.ini"}) {
        // The limit is 1 << 20 = 1,048,576 bytes. A result that is not complete is refused below
        // instead of parsed, since the key could be in the part that was not read.
        const FileRead file = readFileUpTo(ini.string(), size_t{1} << 20);
        // A preferences file is optional: one that does not open counts as not setting the key,
        // and the loop goes on to the next.
        if (!file.opened) continue;
        if (file.readFailed || !file.complete) {
            *error = ini.string() + ": cannot be read";
            // Ends the search at once. Because the shared file comes first, an unreadable one
            // stops the lookup even if DIR's file sets the key; giving --results avoids reading
            // either file.
            return std::nullopt;
        }
        const PreferencesText prefs = parsePreferences(file.bytes);
        if (prefs.error) {
            *error = ini.string() + ": " + *prefs.error;
            return std::nullopt;
        }
        // Goes through all entries without stopping at the first match, so when the key is
        // repeated in one file the last one counts. An empty value is taken like any other and
        // replaces what the shared file gave.
        for (const PreferenceEntry& e : prefs.entries)
            if (e.key == "results") {
                url = e.value;
                *from = ini.string();
            }
    }
    // Still empty when no entry matched, and *from is then untouched. The caller tells this apart
    // from the nullopt of a file that failed, and prints a different message for each.
    return url;
}

// report: the lot's logs on disk, the coupon marks from the store when there is one.
int lotReport(const std::filesystem::path& dir, const std::filesystem::path& storePath, const std::string& lot,
              const std::string& output, const ReportDrawing& drawing, std::ostream& out, std::ostream& err)
{
    // Checked here and not in the option parser, because --session is optional for the listings.
    // An empty value is refused in the same way as a missing one.
    if (lot.empty()) return badUsage(err, "report needs --session LOT", kReportUsage);
    if (!drawing.renderer) {
        err << "kelvaro-results: this build cannot draw a PDF\n";
        return 1;
    }
    // An absolute root without "." or ".." parts lets the log paths be made relative to it further
    // down. An empty dir becomes "." first, as it stands for the current directory. The clean-up
    // works on the text alone and does not resolve symbolic links.
    const std::filesystem::path root = std::filesystem::absolute(dir.empty() ? std::filesystem::path(".") : dir).lexically_normal();
    const std::vector<std::filesystem::path> logs = lotLogs(root, lot);
    if (logs.empty()) {
        err << "kelvaro-results: " << (root / sessionFolder(lot)).string() << ": no session log with a reading of lot "
            << lot << "\n";
        return 1;
    }
    // Stays null when there is no store file or it does not open, and the report is still made,
    // without coupon marks. It is declared before boards so that it is destroyed after them,
    // whatever their lookups keep of it.
    std::unique_ptr<ResultsStore> store;
    std::error_code ec;
    // The overload with an error code does not throw: a path that cannot be examined gives false
    // and is treated as no store.
    if (std::filesystem::is_regular_file(storePath, ec)) {
        std::string error;
        store = ResultsStore::openToRead(storePath, &error);
        if (!store) err << "kelvaro-results: " << error << ": the graphs have no coupon marks\n";
    }
    std::vector<ReportSource> boards;
    for (const std::filesystem::path& log : logs) {
        // The store is asked by the log's path relative to root, with forward slashes on every
        // platform. With root /work, the log /work/sessions/L1/a_log.csv has the key
        // sessions/L1/a_log.csv. The report source itself gets the full path.
        const std::string key = log.lexically_relative(root).generic_string();
        boards.push_back({log.string(), "", root, 0, store ? couponLookup(*store, key) : CouponLookup{}});
    }
    // The default path is placed under root, but a given --output is passed on as typed, so a
    // relative FILE is not taken from DIR.
    const std::string path = output.empty() ? (root / lotReportPath(lot)).string() : output;
    const FileFaults none;
    // paperIn is an optional callback, and calling an empty std::function would throw, so without
    // one the paper is PdfPaper::Locale.
    const PdfPaper paper = drawing.paperIn ? drawing.paperIn(root) : PdfPaper::Locale;
    const BuiltPdf built = buildLotPdfReport(lot, boards, path, paper, *drawing.renderer, none);
    // Only 1 is success. Of the other results, -2 and -4 are told as logs that could not be read,
    // with built.why added, -1 as a drawing failure, and the rest as a failure to write.
    if (built.result != 1) {
        if (built.result == -2 || built.result == -4) err << "kelvaro-results: cannot read the lot's logs:" << built.why << "\n";
        else if (built.result == -1) err << "kelvaro-results: cannot draw the lot report " << path << "\n";
        else err << "kelvaro-results: cannot write the lot report " << path << "\n";
        return 1;
    }
    // The path is the only thing written to out, so a script can capture it; the count of boards
    // goes to err.
    out << path << '\n';
    err << boards.size() << (boards.size() == 1 ? " board" : " boards") << " in the lot report\n";
    return 0;
}

}  // namespace

int runResultsTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const ReportDrawing& drawing, const SupervisorAccess& supervisors)
{
    std::filesystem::path dir;
    size_t i = 0;
    // Stops at the first word that does not begin with "-", which is the command, so --dir is only
    // understood before it. In "--dir A sessions --format json" the loop takes the first two words
    // and leaves i at "sessions".
    for (; i < args.size() && args[i].starts_with("-"); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out << kUsage;
            return 0;
        }
        if (args[i] != "--dir") return badUsage(err, "unknown option " + args[i], kUsage);
        if (i + 1 >= args.size()) return badUsage(err, "--dir needs a folder", kUsage);
        // The word after --dir is taken whatever it looks like, and the extra increment keeps the
        // loop from reading it again as an option. If --dir is repeated, the last one counts.
        dir = args[++i];
    }
    if (i >= args.size()) return badUsage(err, "no command given", kUsage);
    const auto command = commands().find(args[i]);
    if (command == commands().end()) return badUsage(err, "unknown command " + args[i], kUsage);
    const char* usage = command->second.usage;
    // Its words are a verb and a badge, not options.
    if (command->first == "supervisor")
        return runSupervisorCommand(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()), out,
                                    err, supervisors);

    std::map<std::string, std::string> options;
    // The first increment steps over the command itself. Words are handled from left to right, so
    // --help only wins if no earlier word was refused, and a word just after an option that takes
    // a value is that value, even if it starts with "-".
    for (++i; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out << usage;
            return 0;
        }
        const auto& known = command->second.options;
        if (std::find(known.begin(), known.end(), args[i]) == known.end())
            return badUsage(err, "unknown option " + args[i] + " for " + command->first, usage);
        if (args[i] == "--points") {
            // Only the key's presence is tested later; the value is a filler.
            options[args[i]] = "yes";
            continue;
        }
        if (i + 1 >= args.size()) return badUsage(err, args[i] + " needs a value", usage);
        // A repeated option overwrites the earlier value, so the last one counts.
        options[args[i]] = args[i + 1];
        ++i;
    }
    // Gives "" both for an option not given and for one given as empty. Checks that must tell the
    // two apart use options.contains instead, so that --verdict "" is refused and not taken as no
    // verdict.
    auto option = [&](const char* name) {
        const auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    };

    const bool stats = command->first == "stats";
    // For commands that have no --format option this yields "csv", which passes the check below
    // and is then not used.
    const std::string format = options.contains("--format") ? option("--format") : stats ? "table" : "csv";
    if (format != "csv" && format != "json" && !(stats && format == "table"))
        return badUsage(err, ((std::string(stats ? "--format is table, csv or json" : "--format is csv or json") += ", not '") += format) += "'",
                        usage);
    ReadingFilter filter;
    filter.coupon = option("--coupon");
    filter.sessionId = option("--session");
    filter.boardId = option("--board");
    filter.serial = option("--serial");
    filter.verdict = option("--verdict");
    filter.fromIso = option("--from");
    filter.toIso = option("--to");
    filter.calibrationId = option("--calibration");
    // Both spellings fill the same field; when both are given, --since-verification wins whatever
    // their order.
    filter.verificationId = options.contains("--since-verification") ? option("--since-verification")
                                                                     : option("--verification");
    // The statistics leave voided readings and those of no coupon out, so they take the verdicts
    // of a coupon alone.
    static constexpr const char* kCouponVerdicts[] = {"PASS", "FAIL", "CONDITIONAL PASS", "CONDITIONAL FAIL"};
    static constexpr const char* kOtherVerdicts[] = {"NO CONTACT", "SHORT", "VOID"};
    const auto among = [&](const auto& words) {
        return std::find(std::begin(words), std::end(words), filter.verdict) != std::end(words);
    };
    // The coupon verdicts are accepted for both commands, the other three only for readings.
    // "--verdict VOID" therefore passes for readings and is refused for stats, which leaves voided
    // readings out and would have nothing to count.
    if (options.contains("--verdict") && !among(kCouponVerdicts) && (stats || !among(kOtherVerdicts)))
        return badUsage(err,
                        std::string(stats ? "--verdict is PASS, FAIL, CONDITIONAL PASS or CONDITIONAL FAIL"
                                          : "--verdict is PASS, FAIL, CONDITIONAL PASS, CONDITIONAL FAIL, NO CONTACT, "
                                            "SHORT or VOID") +
                            ", not '" + filter.verdict + "'",
                        usage);
    // Filled only when their option is given, so they may be compared only when both are. They
    // serve the check alone: the filter carries the texts as typed.
    int64_t from = 0, to = 0;
    for (const auto& [bound, seconds] : {std::pair{"--from", &from}, std::pair{"--to", &to}})
        if (options.contains(bound) && !isoToUnix(option(bound), seconds))
            return badUsage(err, ((std::string(bound) += " needs an ISO 8601 time with its offset, like "
                                                          "2026-12-01T00:00:00+01:00, not '") += option(bound)) += "'",
                            usage);
    // Times are compared as instants and not as text, because their offsets may differ. From
    // 10:00+01:00 to 09:00Z on the same day is one instant, and since the end is excluded the
    // range would be empty, so equality is refused too.
    if (options.contains("--from") && options.contains("--to") && from >= to)
        return badUsage(err, "--from " + filter.fromIso + " is not before --to " + filter.toIso +
                                 ": no reading could be in that range (--to is not included)",
                        usage);
    if (options.contains("--points") && format != "json")
        return badUsage(err, "--points adds the chart's points to the JSON: give --format json too", usage);

    // Shared by the calls below. sessions(), readings() and voids() return plain lists, in which
    // no rows is a normal answer, so a text left here is what marks their failure; it must still
    // be empty when they are called.
    std::string error;
    std::string url = option("--results");
    if (!url.empty())
        if (const auto refused = refusedServer(url, "--results")) return badUsage(err, *refused, usage);
    // An empty --results counts as not given and falls back to the preferences files.
    if (command->first == "push" && url.empty()) {
        std::string from;
        const std::optional<std::string> configured = configuredServer(dir, &from, &error);
        if (!configured) {
            err << "kelvaro-results: " << error << '\n';
            return 1;
        }
        url = *configured;
        if (url.empty()) {
            err << "kelvaro-results: no results server: give --results URL or set results in kelvaro.ini\n";
            return 1;
        }
        // The same check as for --results, but a bad value in a file is a failure (1) and not bad
        // usage (2), and the message names the file to correct. It has to come after the test for
        // an empty url, which has a message of its own.
        if (const auto refused = refusedServer(url, "results")) {
            err << "kelvaro-results: " << from << ": " << *refused << '\n';
            return 1;
        }
    }

    // With no --dir the path is just results.sqlite, relative to the current directory.
    const std::filesystem::path storePath = dir / "results.sqlite";
    std::error_code ec;
    if (command->first == "report") return lotReport(dir, storePath, option("--session"), option("--output"), drawing, out, err);
    // import is let through because it may be the first command run in a folder. push is not:
    // without a store there is nothing to send, and it stops here before any connection is tried.
    if (command->first != "import" && !std::filesystem::exists(storePath, ec)) {
        err << "kelvaro-results: " << storePath.string() << ": no results store here\n";
        return 1;
    }
    // A listing only reads: it never makes or brings up to date the file it was asked to read.
    const bool writes = command->first == "import" || command->first == "push";
    std::unique_ptr<ResultsStore> store =
        writes ? ResultsStore::open(storePath, &error) : ResultsStore::openToRead(storePath, &error);
    if (!store) {
        err << "kelvaro-results: " << error << '\n';
        return 1;
    }

    if (command->first == "sessions") {
        const std::vector<StoredSession> sessions = store->sessions(&error);
        if (!error.empty()) {
            err << "kelvaro-results: " << error << '\n';
            return 1;
        }
        if (format == "json") writeSessionsJson(out, sessions);
        else writeSessionsCsv(out, sessions);
        return 0;
    }
    if (command->first == "readings") {
        const std::vector<ReadingRow> rows = store->readings(filter, &error);
        if (!error.empty()) {
            err << "kelvaro-results: " << error << '\n';
            return 1;
        }
        if (format == "json") writeReadingsJson(out, rows);
        else writeReadingsCsv(out, rows);
        return 0;
    }
    if (command->first == "voids") {
        const std::vector<VoidRow> rows = store->voids(filter, &error);
        if (!error.empty()) {
            err << "kelvaro-results: " << error << '\n';
            return 1;
        }
        if (format == "json") writeVoidsJson(out, rows);
        else writeVoidsCsv(out, rows);
        return 0;
    }
    if (stats) {
        // Unlike the listings, this returns an optional, so failure is told by its absence and a
        // store without matching readings still gives a valid, empty set of samples.
        const std::optional<std::vector<StatSample>> samples = store->statSamples(filter, &error);
        if (!samples) {
            err << "kelvaro-results: " << error << '\n';
            return 1;
        }
        const std::vector<ClassStats> classes = statisticsByClass(*samples);
        if (format == "json") out << statsJson(classes, options.contains("--points")) << '\n';
        else if (format == "csv") writeStatsCsv(out, classes);
        else writeStatsTable(out, classes);
        return 0;
    }
    if (command->first == "import") {
        // An empty dir is passed as "." so that the import gets a real folder to search. The host
        // name goes with it because a log line is told apart on the server by host, path, line and
        // time stamp.
        const ImportResult r = importSessionLogs(*store, dir.empty() ? std::filesystem::path(".") : dir, benchHostName());
        for (const std::string& problem : r.problems) err << "kelvaro-results: " << problem << '\n';
        err << r.logs << " logs read, " << r.added << " readings added, " << r.known << " already stored";
        if (r.unreadable > 0) err << ", " << r.unreadable << " lines unreadable";
        err << '\n';
        if (r.joined > 0) err << r.joined << " stored readings given their session\n";
        // The readings that could be read are counted as added even when this returns 1: with 40
        // added and one problem, the status is 1 and the 40 are still reported.
        return r.problems.empty() ? 0 : 1;
    }

    // push
    std::unique_ptr<ServerStore> server = ServerStore::connect(url, &error);
    // Every other command has returned by now, so this is push, with a url that is not empty and
    // was accepted by refusedServer. The local store is already open, so a store that does not
    // open is reported without contacting the server.
    if (!server) {
        err << "kelvaro-results: " << error << '\n';
        return 1;
    }
    // Each batch is committed on the server before it is marked as sent in the local store. If the
    // run stops between the two, the next push sends that batch again, which is harmless: the
    // server passes over records it already has and only raises an override's used count.
    const PushResult pushed = forwardPending(*store, *server);
    if (!pushed.ok) {
        err << "kelvaro-results: " << pushed.error << '\n';
        // Batches finished before the failure stay sent, so the counts show how far it got; the
        // rest waits for the next push.
        err << pushed.sent << " records sent, " << pushed.waiting << " waiting\n";
        return 1;
    }
    err << pushed.sent << " records sent, " << pushed.waiting << " waiting\n";
    return 0;
}

}  // namespace kelvaro
