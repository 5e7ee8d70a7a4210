/*
 * Carries out the add, remove and list words of the supervisor command. The words are checked
 * first, then the supervisors' file is read whole, changed in memory and written back as the last
 * step, so a refusal on the way writes nothing. Badges listed go to out, while errors and
 * confirmations go to err, which keeps the list fit for a pipe.
 */
#include "store/supervisor_tool.h"

#include <unistd.h>

namespace kelvaro {

const char* const kSupervisorUsage =
    "Usage: kelvaro-results supervisor add BADGE | remove BADGE | list\n"
    "Keeps the supervisors who may allow readings while logging is locked, in the computer's\n"
    "supervisors' file beside its shared preferences (/etc/kelvaro/supervisors), which only root may\n"
    "write. add asks for the supervisor's PIN (at least 6 characters) twice on the terminal, or reads\n"
    "one line of standard input, and keeps only its Argon2id hash; a badge already there gets the new\n"
    "PIN. remove takes a badge out; list shows the badges. Without the file no override can be given.\n";

namespace {

int fail(std::ostream& err, const std::string& why)
{
    err << "kelvaro-results: supervisor: " << why << '\n';
    return 1;
}

int badUsage(std::ostream& err, const std::string& why)
{
    err << "kelvaro-results: supervisor: " << why << '\n' << kSupervisorUsage;
    return 2;
}

}  // namespace

int runSupervisorCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                         const SupervisorAccess& access)
{
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
        out << kSupervisorUsage;
        return 0;
    }
    if (words.empty()) return badUsage(err, "add, remove or list?");
    const std::string& verb = words[0];
    const bool takesBadge = verb == "add" || verb == "remove";
    if (!takesBadge && verb != "list") return badUsage(err, "unknown word " + verb);
    // The count includes the verb: "add 1234" is 2 words and "list" is 1. A PIN typed after the
    // badge makes 3 and is refused here.
    if (words.size() != (takesBadge ? 2u : 1u))
        return badUsage(err, takesBadge ? verb + " takes one badge (the PIN is asked for, never given here)"
                                        : "list takes nothing more");
    const std::filesystem::path path = supervisorFilePath();
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing counts as
    // existing and goes to the reader instead of passing for an absent file.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    std::string error;
    SupervisorFile file;
    // Only add may begin with an empty set of entries when there is no file; list and remove leave
    // that case to the reader.
    if (exists || verb != "add") {
        std::optional<SupervisorFile> read = readSupervisorFile(path, access.owner, &error);
        if (!read) return fail(err, error);
        file = std::move(*read);
    }
    if (verb == "list") {
        for (const SupervisorEntry& e : file.entries) out << e.badge << '\n';
        return 0;
    }
    const std::string& badge = words[1];
    if (const auto fault = badgeFault(badge)) return badUsage(err, *fault);
    // Checked before the prompt, so nobody types a PIN that could not be stored. list has already
    // returned and needs no such right.
    if (geteuid() != access.owner)
        return fail(err, "only root may change " + path.string() + " (run it with sudo)");

    if (verb == "remove") {
        const SupervisorEntry* e = file.find(badge);
        if (e == nullptr) return fail(err, "no supervisor " + badge + " in " + path.string());
        // find points into entries, so the distance from data() is the index: the third entry
        // gives 2.
        file.entries.erase(file.entries.begin() + (e - file.entries.data()));
        if (!writeSupervisorFile(path, file, access.owner, &error)) return fail(err, error);
        err << "supervisor " << badge << " removed\n";
        return 0;
    }

    // Calling an empty std::function would throw.
    if (!access.readPin) return fail(err, "no terminal or input to read the PIN from");
    const std::optional<std::string> pin = access.readPin("PIN for " + badge + ": ");
    if (!pin) return fail(err, "no PIN given");
    // Hashing comes before the second prompt, so a PIN that hashPin refuses is reported without
    // being typed again.
    std::optional<std::string> hash = hashPin(*pin, &error);
    if (!hash) return fail(err, error);
    // The two are compared as typed, and input that ends at the second prompt counts as a
    // difference.
    if (access.askTwice) {
        const std::optional<std::string> again = access.readPin("The same PIN again: ");
        if (!again || *again != *pin) return fail(err, "the two PINs differ: nothing changed");
    }
    // find gives a read-only entry, so the writable one is reached by its index. Replacing the
    // hash in place keeps a badge from being entered twice.
    const SupervisorEntry* e = file.find(badge);
    const bool known = e != nullptr;
    if (known) file.entries[static_cast<size_t>(e - file.entries.data())].hash = *hash;
    else file.entries.push_back({badge, *hash});
    if (!writeSupervisorFile(path, file, access.owner, &error)) return fail(err, error);
    err << "supervisor " << badge << (known ? ": PIN changed\n" : " added\n");
    return 0;
}

}  // namespace kelvaro
