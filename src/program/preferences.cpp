#include "program/preferences.h"

#include <filesystem>
#include <string>

#include "files/preferences_text.h"
#include "files/read_file.h"
#include "program/messages.h"
#include "program/program.h"

namespace kelvaro {

namespace {

constexpr char kPreferencesName[] = "kelvaro.ini";
constexpr size_t kMostBytes = 64 * 1024;

int refuse(Program& p, const std::string& why)
{
    writeMessage(p, 2271, std::string(kPreferencesName) + " not used, " + why + ".", kMessageLog);
    return -1;
}

}  // namespace

int loadPreferences(Program& p)
{
    const std::filesystem::path path = p.workDir / kPreferencesName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return 1;
    const FileRead read = readFileUpTo(path.string(), kMostBytes);
    if (!read.opened || read.readFailed) return refuse(p, "it could not be read");
    if (!read.complete) return refuse(p, "it is larger than 64 KiB");

    const PreferencesText text = parsePreferences(read.bytes);
    if (text.error) return refuse(p, *text.error);
    Preferences prefs;
    for (const PreferenceEntry& e : text.entries) {
        bool* sw = e.key == "log_fresh_acquisition" ? &prefs.logFreshAcquisition
                   : e.key == "auto_advance"        ? &prefs.autoAdvance
                                                    : nullptr;
        if (sw) {
            const auto on = preferenceSwitch(e.value);
            if (!on) return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " must be on or off");
            *sw = *on;
        }
    }
    p.state.prefs = prefs;
    return 1;
}

}  // namespace kelvaro
