#include "program/preferences.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "files/preferences_text.h"
#include "files/read_file.h"
#include "files/safe_file.h"
#include "program/messages.h"
#include "program/program.h"

namespace kelvaro {

namespace {

constexpr char kPreferencesName[] = "kelvaro.ini";
constexpr size_t kMostBytes = 64 * 1024;
constexpr char kGeometryKey[] = "window_geometry";
constexpr size_t kMostGeometry = 1024;

bool isGeometry(const std::string& v)
{
    return !v.empty() && v.size() <= kMostGeometry && std::all_of(v.begin(), v.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '+' || c == '/' || c == '=';
    });
}

// The file's text: nothing when there is none; `error` set when it does not read.
std::optional<std::string> readPreferences(const std::filesystem::path& path, std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    const FileRead read = readFileUpTo(path.string(), kMostBytes);
    if (!read.opened || read.readFailed) *error = "it could not be read";
    else if (!read.complete) *error = "it is larger than 64 KiB";
    return read.bytes;
}

int refuse(Program& p, const std::string& why)
{
    writeMessage(p, 2271, std::string(kPreferencesName) + " not used, " + why + ".", kMessageLog);
    return -1;
}

}  // namespace

int loadPreferences(Program& p)
{
    std::string error;
    const std::optional<std::string> bytes = readPreferences(p.workDir / kPreferencesName, &error);
    if (!bytes) return 1;
    if (!error.empty()) return refuse(p, error);

    const PreferencesText text = parsePreferences(*bytes);
    if (text.error) return refuse(p, *text.error);
    Preferences prefs;
    for (const PreferenceEntry& e : text.entries) {
        bool* sw = e.key == "log_fresh_acquisition" ? &prefs.logFreshAcquisition
                   : e.key == "auto_advance"        ? &prefs.autoAdvance
                   : e.key == "fail_beep"           ? &prefs.failBeep
                                                    : nullptr;
        if (sw) {
            const auto on = preferenceSwitch(e.value);
            if (!on) return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " must be on or off");
            *sw = *on;
        } else if (e.key == kGeometryKey && !isGeometry(e.value)) {
            return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " is not a saved window geometry");
        }
    }
    p.state.prefs = prefs;
    return 1;
}

std::optional<std::string> savedWindowGeometry(const Program& p)
{
    std::string error;
    const std::optional<std::string> bytes = readPreferences(p.workDir / kPreferencesName, &error);
    if (!bytes || !error.empty()) return std::nullopt;
    std::optional<std::string> geometry;
    const PreferencesText text = parsePreferences(*bytes);
    for (const PreferenceEntry& e : text.entries)
        if (e.key == kGeometryKey) geometry = isGeometry(e.value) ? std::optional(e.value) : std::nullopt;
    return geometry;
}

bool saveWindowGeometry(Program& p, const std::string& geometry)
{
    if (!isGeometry(geometry)) return false;
    const std::filesystem::path path = p.workDir / kPreferencesName;
    std::string error;
    const std::optional<std::string> bytes = readPreferences(path, &error);
    if (!error.empty()) return false;
    const std::optional<std::string> text = withPreference(bytes.value_or(""), kGeometryKey, geometry);
    if (!text || (bytes && *text == *bytes)) return false;
    SafeFile file(p.fileFaults);
    return file.create(path.string()) && file.write(*text) && file.commit();
}

}  // namespace kelvaro
