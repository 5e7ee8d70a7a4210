#include "program/preferences.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/preferences_text.h"
#include "files/read_file.h"
#include "files/safe_file.h"
#include "program/messages.h"
#include "program/program.h"
#include "store/server_store.h"
#include "ui/panel_ids.h"
#include "ui/panel_resource.h"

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

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Keys that need Ctrl, Alt or Meta with them, since text fields and lists use them bare.
constexpr std::string_view kEditingKeys[] = {"Return", "Enter", "Space", "Tab", "Backspace", "Esc", "Ins",
                                             "Del", "Home", "End", "PgUp", "PgDown", "Left", "Up",
                                             "Right", "Down"};
constexpr std::string_view kOtherKeys[] = {"Pause", "Print", "ScrollLock"};

// The key of a key sequence, in Qt's portable spelling; nothing for a word Qt does not know.
std::optional<std::string> keyName(std::string_view word)
{
    const std::string low = lowered(word);
    if (word.size() == 1 && std::isgraph(static_cast<unsigned char>(word[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))));
    if (low.size() >= 2 && low[0] == 'f' && std::all_of(low.begin() + 1, low.end(), [](char c) { return c >= '0' && c <= '9'; }) && low.size() <= 3) {
        const int n = std::stoi(low.substr(1));
        if (n >= 1 && n <= 35) {
            std::string name = "F";
            name += std::to_string(n);
            return name;
        }
    }
    const std::pair<std::string_view, std::string_view> aliases[] = {
        {"escape", "Esc"}, {"insert", "Ins"}, {"delete", "Del"}, {"pageup", "PgUp"}, {"pagedown", "PgDown"}};
    for (const auto& [alias, name] : aliases)
        if (low == alias) return std::string(name);
    using Names = std::span<const std::string_view>;
    for (const Names list : {Names(kEditingKeys), Names(kOtherKeys)})
        for (const std::string_view name : list)
            if (low == lowered(name)) return std::string(name);
    return std::nullopt;
}

// A key sequence of one key with its modifiers ("F9", "ctrl+return"), spelt as Qt's portable
// text spells it ("F9", "Ctrl+Return"); nothing when Qt would not read it as one key, or when a
// text field would take it for typing or editing (a bare letter, Space, Return...).
std::optional<std::string> usableKey(std::string_view text)
{
    constexpr std::string_view kModifiers[] = {"Ctrl", "Alt", "Shift", "Meta"};
    bool with[4] = {};
    std::optional<std::string> key;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t plus = text.find('+', from);
        const std::string_view word = text.substr(from, plus == std::string_view::npos ? std::string_view::npos : plus - from);
        if (plus == std::string_view::npos) {
            key = keyName(word);
            break;
        }
        const auto m = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                    [&](std::string_view name) { return lowered(word) == lowered(name); });
        if (m == std::end(kModifiers) || with[m - std::begin(kModifiers)]) return std::nullopt;
        with[m - std::begin(kModifiers)] = true;
        from = plus + 1;
    }
    if (!key) return std::nullopt;
    const bool function = key->size() > 1 && (*key)[0] == 'F' && std::isdigit(static_cast<unsigned char>((*key)[1]));
    const bool other = std::find(std::begin(kOtherKeys), std::end(kOtherKeys), *key) != std::end(kOtherKeys);
    if (!function && !other && !with[0] && !with[1] && !with[3]) return std::nullopt;
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (with[i]) out += std::string(kModifiers[i]) + "+";
    return out + *key;
}

// The menu item other than `item` that a key already selects, or nullptr.
const MenuItemDef* itemWithKey(const std::string& key, int item)
{
    for (const MenuItemDef& d : menuBarDef())
        if (d.id != item && d.shortcut[0] != '\0' && usableKey(d.shortcut) == key) return &d;
    return nullptr;
}

constexpr char kPaperKey[] = "report_paper";
constexpr char kStatisticsKey[] = "report_statistics";

std::optional<PdfPaper> paperOf(const std::string& value)
{
    const std::string v = lowered(value);
    if (v == "a4") return PdfPaper::A4;
    if (v == "letter") return PdfPaper::Letter;
    return std::nullopt;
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
                   : e.key == kStatisticsKey        ? &prefs.reportStatistics
                                                    : nullptr;
        if (sw) {
            const auto on = preferenceSwitch(e.value);
            if (!on) return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " must be on or off");
            *sw = *on;
        } else if (e.key == kGeometryKey && !isGeometry(e.value)) {
            return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " is not a saved window geometry");
        } else if (e.key == "empty_serial") {
            const std::string value = lowered(e.value);
            if (value != "ask" && value != "refuse")
                return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " must be ask or refuse");
            prefs.emptySerialRefused = value == "refuse";
        } else if (e.key == "log_key") {
            const std::string line = "line " + std::to_string(e.line) + ": " + e.key;
            const std::optional<std::string> key = usableKey(e.value);
            if (!key)
                return refuse(p, line + " must be a function key or a key with Ctrl, Alt or Meta, such as F9 or Ctrl+Return");
            if (const MenuItemDef* other = itemWithKey(*key, MENUBAR_SESSION_LOG))
                return refuse(p, line + " " + *key + " is the key of " + other->text + " already");
            prefs.logKey = *key;
        } else if (e.key == kPaperKey) {
            const std::optional<PdfPaper> paper = paperOf(e.value);
            if (!paper) return refuse(p, "line " + std::to_string(e.line) + ": " + e.key + " must be a4 or letter");
            prefs.reportPaper = *paper;
        } else if (e.key == "results") {
            const std::string where = "line " + std::to_string(e.line) + ": results";
            if (const auto refused = e.value.empty() ? std::nullopt : refusedServer(e.value, where))
                return refuse(p, *refused);
            prefs.resultsUrl = e.value;
        }
    }
    p.state.prefs = prefs;
    p.ui.setMenuShortcut(MENUBAR_SESSION_LOG, prefs.logKey);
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

PdfPaper reportPaperIn(const std::filesystem::path& workDir)
{
    std::string error;
    const std::optional<std::string> bytes = readPreferences(workDir / kPreferencesName, &error);
    if (!bytes || !error.empty()) return PdfPaper::Locale;
    const PreferencesText text = parsePreferences(*bytes);
    PdfPaper paper = PdfPaper::Locale;
    for (const PreferenceEntry& e : text.entries)
        if (e.key == kPaperKey) paper = paperOf(e.value).value_or(PdfPaper::Locale);
    return paper;
}

bool reportStatisticsIn(const std::filesystem::path& workDir)
{
    std::string error;
    const std::optional<std::string> bytes = readPreferences(workDir / kPreferencesName, &error);
    if (!bytes || !error.empty()) return false;
    const PreferencesText text = parsePreferences(*bytes);
    bool on = false;
    for (const PreferenceEntry& e : text.entries)
        if (e.key == kStatisticsKey) on = preferenceSwitch(e.value).value_or(false);
    return on;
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
