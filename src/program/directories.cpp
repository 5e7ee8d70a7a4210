/*
 * Prepares the program's folder tree and clears leftovers from it. Filesystem calls mostly take an
 * error_code, so a missing or unreadable folder becomes an empty list, a lower count or a return
 * value. The cleanup first builds its list of folders, then handles each by itself, without
 * descending into other subfolders.
 */
#include "program/directories.h"

#include <signal.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "files/safe_file.h"
#include "files/session_paths.h"
#include "program/messages.h"
#include "program/program.h"

namespace kelvaro {

namespace {

namespace fs = std::filesystem;

// Only a process that certainly no longer exists: one that runs under another user still counts.
bool processGone(long pid)
{
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it does, so
    // ESRCH alone counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The entries of a folder that pass keep, read to the end before anything is removed.
template <class Keep>
std::vector<fs::path> entriesOf(const fs::path& dir, Keep keep)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    // A folder that can't be opened ends the loop at once; an error midway keeps the entries found
    // so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (keep(*it)) entries.push_back(it->path());
    return entries;
}

int removeStaleIn(const fs::path& dir)
{
    const std::vector<fs::path> stale = entriesOf(dir, [](const fs::directory_entry& e) {
        const std::optional<long> owner = temporaryOwner(e.path().filename().native());
        std::error_code ec;
        // The owner is tested first, so a name without one never reaches kill. symlink_status
        // doesn't follow links, so a symbolic link with such a name stays.
        return owner && processGone(*owner) && e.symlink_status(ec).type() == fs::file_type::regular;
    });
    int removed = 0;
    for (const fs::path& entry : stale) {
        std::error_code ec;
        if (fs::remove(entry, ec)) ++removed;
    }
    return removed;
}

}  // namespace

int checkDirs(const std::filesystem::path& workDir)
{
    for (const char* name : {"images", "waveforms", "settings", "datalogs", "sessions", "definitions"}) {
        std::error_code ec;
        const std::filesystem::path dir = workDir / name;
        // create_directory makes one level only, so workDir itself must already exist.
        if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directory(dir, ec);
    }
    return 1;
}

int removeStaleTemporaries(const std::filesystem::path& workDir)
{
    std::vector<fs::path> dirs{workDir};
    for (const char* name : {"settings", "waveforms", "images", "datalogs", "definitions"})
        dirs.push_back(workDir / name);
    const auto isFolder = [](const fs::directory_entry& e) {
        std::error_code ec;
        return e.is_directory(ec);
    };
    for (const fs::path& session : entriesOf(workDir / kSessionsFolder, isFolder)) {
        dirs.push_back(session);
        dirs.push_back(session / kReadingsFolder);
    }
    int removed = 0;
    for (const fs::path& dir : dirs)
        removed += removeStaleIn(dir);
    return removed;
}

int createDir(Program& p, const std::filesystem::path& dir, int target)
{
    const std::filesystem::path full = dir.is_absolute() ? dir : p.workDir / dir;
    std::error_code ec;
    if (std::filesystem::exists(full, ec)) {
        writeMessage(p, 2011, "Directory already exists.", target);
        return -1;
    }
    // Also false, with ec clear, when the directory appeared after the check above; that returns
    // -2, not -1.
    if (!std::filesystem::create_directory(full, ec) || ec) {
        writeMessage(p, 2012, "Log directory could not be created.", target);
        return -2;
    }
    return 1;
}

std::optional<std::filesystem::path> desktopWorkDir(const char* home, std::string* error)
{
    if (!home || home[0] != '/') {
        *error = "no home directory (HOME is not set to an absolute path)";
        return std::nullopt;
    }
    const std::filesystem::path dir = std::filesystem::path(home) / "Kelvaro";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Judged by the result, because create_directories returns false for a folder that was already
    // there.
    if (!std::filesystem::is_directory(dir)) {
        *error = dir.string() + " could not be made" + (ec ? ": " + ec.message() : std::string(": a file is in its place"));
        return std::nullopt;
    }
    return dir;
}

}  // namespace kelvaro
