/*
 * Creates directories under the program's work directory: checkDirs the fixed set, createDir a
 * single one, with each refusal reported through writeMessage.
 */
#include "core/directories.h"

#include <system_error>

#include "core/messages.h"
#include "core/program.h"

namespace kelvaro {

int checkDirs(Program& p)
{
    for (const char* name : {"images", "waveforms", "settings", "datalogs", "sessions", "definitions"}) {
        std::error_code ec;
        const std::filesystem::path dir = p.workDir / name;
        // The error_code overloads keep a file system error from being thrown.
        if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directory(dir, ec);
    }
    return 1;
}

int createDir(Program& p, const std::filesystem::path& dir, int target)
{
    const std::filesystem::path full = dir.is_absolute() ? dir : p.workDir / dir;
    std::error_code ec;
    if (std::filesystem::exists(full, ec)) {
        writeMessage(p, 2011, "Directory already exists.", target);
        return -1;
    }
    // create_directory makes just the last level, so a missing parent ends here with -2.
    if (!std::filesystem::create_directory(full, ec) || ec) {
        writeMessage(p, 2012, "Log directory could not be created.", target);
        return -2;
    }
    return 1;
}

}  // namespace kelvaro
