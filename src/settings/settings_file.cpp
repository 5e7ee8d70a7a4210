/*
 * Probes whether user.ini in the working directory can be opened, and logs message 2231 and
 * returns -1 when it cannot.
 */
#include "settings/settings_file.h"

#include <cstdio>

#include "core/messages.h"
#include "core/program.h"

namespace kelvaro {

int loadSettings(Program& p, int autosave)
{
    if (autosave != 1) return 0;
    const std::filesystem::path path = p.workDir / "user.ini";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        writeMessage(p, 2231, "Could not load user.ini from disk.", kMessageLog);
        return -1;
    }
    std::fclose(f);
    return 0;
}

}  // namespace kelvaro
