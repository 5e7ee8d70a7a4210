#include "program/preferences.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/preferences_text.h"
#include "files/read_file.h"
#include "files/safe_file.h"
#include "program/accessors.h"
#include "program/messages.h"
#include "program/operator_badge.h"
#include "program/program.h"
#include "program/trace_preferences.h"
#include "store/server_store.h"
#include "ui/panel_resource.h"

namespace kelvaro {

namespace {

constexpr char kPreferencesName[] = "kelvaro.ini";

// A preferences file: how messages name it, and where it is.
struct PreferencesFile {
    std::string name;
    std::filesystem::path path;
};

// The files read, in order, each key of a later one over the same key of an earlier one: the
// computer's shared file (named by its path, since it is not where the user works), then the
// user's own in the working directory.
std::vector<PreferencesFile> preferencesFiles(const std::filesystem::path& workDir)
{
    const std::filesystem::path shared = systemPreferencesPath();
    return {{shared.string(), shared}, {kPreferencesName, workDir / kPreferencesName}};
}
constexpr char kGeometryKey[] = "window_geometry";
constexpr size_t kMostGeometry = 1024;

bool isGeometry(const std::string& v)
{
    return !v.empty() && v.size() <= kMostGeometry && std::all_of(v.begin(), v.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '+' || c == '/' || c == '=';
    });
}

// A sentence of a file read's refusal ("It is a folder, not a regular file.") as a clause.
std::string clause(std::string sentence)
{
    if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(sentence[0])));
    return sentence;
}

// The file's text: nothing when there is none; `error` set when it cannot be read. One byte
// past the limit is read, so that a file of the limit exactly is whole and a larger one is
// known to be larger.
std::optional<std::string> readPreferences(const std::filesystem::path& path, std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    if (!writeTarget(path, error)) return std::string();
    const FileRead read = readFileUpTo(path.string(), kMostPreferenceBytes + 1);
    if (!read.opened) *error = read.refusal.empty() ? "it could not be read" : clause(read.refusal);
    else if (read.readFailed) *error = "it could not be read";
    return read.bytes;
}

int refuse(Program& p, const std::string& name, const std::string& why)
{
    writeMessage(p, 2271, name + " not used, " + why + ".", kMessageLog);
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
const MenuItemDef* itemWithKey(const std::string& key, const MenuItemDef* besides)
{
    for (const MenuItemDef& d : menuBarDef())
        if (&d != besides && d.shortcut[0] != '\0' && usableKey(d.shortcut) == key) return &d;
    return nullptr;
}

constexpr char kPaperKey[] = "report_paper";
constexpr char kVoidReasonsKey[] = "void_reasons";
constexpr size_t kMostVoidReasons = 20;
constexpr size_t kMostVoidReasonBytes = 80;

// "Probe slipped | Wrong coupon": the reasons, each trimmed; or why they cannot be offered.
std::variant<std::vector<std::string>, std::string> voidReasonsOf(std::string_view value)
{
    std::vector<std::string> reasons;
    if (value.find_first_not_of(" \t") == std::string_view::npos) return reasons;   // "Other" alone
    for (size_t from = 0; from <= value.size();) {
        size_t bar = value.find('|', from);
        if (bar == std::string_view::npos) bar = value.size();
        std::string_view r = value.substr(from, bar - from);
        while (!r.empty() && (r.front() == ' ' || r.front() == '\t')) r.remove_prefix(1);
        while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.remove_suffix(1);
        from = bar + 1;
        if (r.empty()) return std::string("has an empty reason: separate the reasons with one |");
        if (r.size() > kMostVoidReasonBytes)
            return "has a reason longer than " + std::to_string(kMostVoidReasonBytes) + " bytes";
        if (std::any_of(r.begin(), r.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
            return std::string("has a reason with a control character");
        if (lowered(r) == "other") return std::string("need not name Other: it is always offered last");
        if (std::find(reasons.begin(), reasons.end(), r) != reasons.end())
            return "names \"" + std::string(r) + "\" twice";
        reasons.emplace_back(r);
    }
    if (reasons.size() > kMostVoidReasons) return "has more than " + std::to_string(kMostVoidReasons) + " reasons";
    return reasons;
}
constexpr char kStatisticsKey[] = "report_statistics";
constexpr char kOperatorKey[] = "operator";

// A number of Ohm, or of % of the nominal: "0.5 Ohm", "2.6 %" (any case, space or none); a
// number alone or another unit is nothing, since the two read so differently.
struct UncertaintyValue {
    double value = 0.0;
    UncertaintyUnit unit = UncertaintyUnit::Percent;
};

std::optional<UncertaintyValue> uncertaintyOf(const std::string& value)
{
    const std::string v = lowered(value);
    for (const auto& [suffix, unit] : {std::pair<std::string_view, UncertaintyUnit>{"ohm", UncertaintyUnit::Ohm},
                                       std::pair<std::string_view, UncertaintyUnit>{"%", UncertaintyUnit::Percent}}) {
        if (v.size() <= suffix.size() || v.compare(v.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::optional<double> n = plainNumber(std::string_view(v).substr(0, v.size() - suffix.size()));
        if (!n || *n < 0.0) return std::nullopt;
        return UncertaintyValue{*n, unit};
    }
    return std::nullopt;
}

// "off", or a number of Ohm above 0 ("Ohm" after it or not).
std::optional<double> spreadLimitOf(const std::string& value)
{
    const std::string v = lowered(value);
    if (v == "off") return 0.0;
    std::string_view number(v);
    if (number.size() > 3 && number.substr(number.size() - 3) == "ohm") number.remove_suffix(3);
    const std::optional<double> n = plainNumber(number);
    if (!n || *n <= 0.0) return std::nullopt;
    return n;
}

std::optional<PdfPaper> paperOf(const std::string& value)
{
    const std::string v = lowered(value);
    if (v == "a4") return PdfPaper::A4;
    if (v == "letter") return PdfPaper::Letter;
    return std::nullopt;
}

// What a preferences file's text gives: the preferences (those it starts from, with the keys it
// sets), or why the file is not used; and the keys this version does not know (passed over,
// kept in the file), each once.
struct CheckedPreferences {
    Preferences prefs;
    std::optional<std::string> refusal;
    std::vector<std::pair<int, std::string>> unknown;   // line, key
};

CheckedPreferences checkPreferences(const std::string& bytes, const Preferences& from = {})
{
    CheckedPreferences out;
    out.prefs = from;
    if (bytes.size() > kMostPreferenceBytes) {
        out.refusal = "it is larger than 64 KiB";
        return out;
    }
    const PreferencesText text = parsePreferences(bytes);
    if (text.error) {
        out.refusal = text.error;
        return out;
    }
    Preferences& prefs = out.prefs;
    for (const PreferenceEntry& e : text.entries) {
        const std::string line = "line " + std::to_string(e.line) + ": " + e.key;
        bool* sw = e.key == "log_fresh_acquisition" ? &prefs.logFreshAcquisition
                   : e.key == "auto_advance"        ? &prefs.autoAdvance
                   : e.key == "fail_beep"           ? &prefs.failBeep
                   : e.key == kStatisticsKey        ? &prefs.reportStatistics
                   : e.key == "refuse_no_contact"   ? &prefs.refuseNoContact
                   : e.key == "operator_required"   ? &prefs.operatorRequired
                   : e.key == "hands_free"          ? &prefs.handsFree
                                                    : nullptr;
        if (sw) {
            const auto on = preferenceSwitch(e.value);
            if (!on) out.refusal = line + " must be on or off";
            else *sw = *on;
        } else if (e.key == kGeometryKey) {
            if (!isGeometry(e.value)) out.refusal = line + " is not a saved window geometry";
        } else if (e.key == "empty_serial") {
            const std::string value = lowered(e.value);
            if (value != "ask" && value != "refuse") out.refusal = line + " must be ask or refuse";
            prefs.emptySerialRefused = value == "refuse";
        } else if (e.key == "log_key") {
            const std::optional<std::string> key = usableKey(e.value);
            if (!key)
                out.refusal = line + " must be a function key or a key with Ctrl, Alt or Meta, such as F9 or Ctrl+Return";
            else if (const MenuItemDef* other = itemWithKey(*key, logReadingItem()))
                out.refusal = line + " " + *key + " is the key of " + other->text + " already";
            else prefs.logKey = *key;
        } else if (e.key == kPaperKey) {
            const std::optional<PdfPaper> paper = paperOf(e.value);
            if (!paper) out.refusal = line + " must be a4 or letter";
            else prefs.reportPaper = *paper;
        } else if (e.key == kVoidReasonsKey) {
            const std::variant<std::vector<std::string>, std::string> reasons = voidReasonsOf(e.value);
            if (const auto* why = std::get_if<std::string>(&reasons)) out.refusal = line + " " + *why;
            else prefs.voidReasons = std::get<std::vector<std::string>>(reasons);
        } else if (e.key == "decision_rule") {
            const std::optional<DecisionRule> rule = findDecisionRule(lowered(e.value));
            if (!rule) out.refusal = line + " must be simple, guarded or bands";
            else prefs.decisionRule = *rule;
        } else if (e.key == "uncertainty") {
            const std::optional<UncertaintyValue> u = uncertaintyOf(e.value);
            if (!u) out.refusal = line + " must be a number of Ohm or of % of the nominal, such as 0.5 Ohm or 2.6 %";
            else {
                prefs.uncertainty = u->value;
                prefs.uncertaintyUnit = u->unit;
            }
        } else if (e.key == "spread_limit") {
            const std::optional<double> limit = spreadLimitOf(e.value);
            if (!limit) out.refusal = line + " must be off or a number of Ohm above 0, such as 2.0";
            else prefs.spreadLimit = *limit;
        } else if (e.key == kOperatorKey) {
            if (const auto refused = badgeRefusal(e.value)) out.refusal = line + " " + refused->message;
            else prefs.operatorBadge = e.value;
        } else if (e.key == "hands_free_tolerance") {
            const std::optional<double> tolerance = lowered(e.value) == "off" ? std::nullopt : spreadLimitOf(e.value);
            if (!tolerance) out.refusal = line + " must be a number of Ohm above 0, such as 0.2";
            else prefs.handsFreeTolerance = *tolerance;
        } else if (e.key == "results") {
            if (const auto refused = e.value.empty() ? std::nullopt : refusedServer(e.value, line)) out.refusal = refused;
            prefs.resultsUrl = e.value;
        } else if (std::string why; tracePreference(e.key, e.value, prefs.trace, &why)) {
            if (!why.empty()) out.refusal = line + " " + why;
        } else if (std::none_of(out.unknown.begin(), out.unknown.end(), [&](const auto& u) { return u.second == e.key; })) {
            out.unknown.emplace_back(e.line, e.key);
        }
        if (out.refusal) return out;
    }
    return out;
}

// A key as the message log shows it: at most 40 bytes (cut before a character, "..." added),
// control characters as "?".
std::string shownKey(const std::string& key)
{
    constexpr size_t kMost = 40;
    size_t end = key.size();
    if (end > kMost) {
        end = kMost;
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
    }
    std::string out = key.substr(0, end);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return end < key.size() ? out + "..." : out;
}

// "kelvaro.ini: unknown keys passed over (kept in the file): line 4 "colour", line 9 "Fail_Beep"."
// The first five are named, the others counted.
std::string unknownKeysNote(const std::string& name, const std::vector<std::pair<int, std::string>>& unknown)
{
    constexpr size_t kNamed = 5;
    std::string text = name + (unknown.size() == 1 ? ": unknown key" : ": unknown keys") +
                       " passed over (kept in the file): ";
    for (size_t i = 0; i < unknown.size() && i < kNamed; ++i) {
        if (i > 0) text += ", ";
        text += "line " + std::to_string(unknown[i].first) + " \"" + shownKey(unknown[i].second) + "\"";
    }
    if (unknown.size() > kNamed) text += " and " + std::to_string(unknown.size() - kNamed) + " more";
    return text + ".";
}

// The files as the program reads them at start, quietly: a file that is not there or is
// refused gives nothing, the others their keys.
Preferences quietPreferences(const std::filesystem::path& workDir)
{
    Preferences prefs;
    for (const PreferencesFile& file : preferencesFiles(workDir)) {
        std::string error;
        const std::optional<std::string> bytes = readPreferences(file.path, &error);
        if (!bytes || !error.empty()) continue;
        if (CheckedPreferences checked = checkPreferences(*bytes, prefs); !checked.refusal) prefs = checked.prefs;
    }
    return prefs;
}

}  // namespace

int loadPreferences(Program& p)
{
    int result = 1;
    bool used = false;
    Preferences prefs;
    for (const PreferencesFile& file : preferencesFiles(p.workDir)) {
        std::string error;
        const std::optional<std::string> bytes = readPreferences(file.path, &error);
        if (!bytes) continue;
        // A file refused is refused whole; the other file's keys still count.
        if (!error.empty()) {
            result = refuse(p, file.name, error);
            continue;
        }
        const CheckedPreferences checked = checkPreferences(*bytes, prefs);
        if (checked.refusal) {
            result = refuse(p, file.name, *checked.refusal);
            continue;
        }
        prefs = checked.prefs;
        used = true;
        // Kept, so that a newer program's file still loads, but named: a key mistyped does nothing.
        if (!checked.unknown.empty()) writeMessage(p, 0, unknownKeysNote(file.name, checked.unknown), kMessageLog);
    }
    if (used) {
        p.state.prefs = prefs;
        setLogKey(p.ui, prefs.logKey);
    }
    p.trace.status.setPreferences(p.state.prefs.trace.due());
    return result;
}

std::optional<std::string> savedWindowGeometry(const std::filesystem::path& workDir)
{
    std::optional<std::string> geometry;
    for (const PreferencesFile& file : preferencesFiles(workDir)) {
        std::string error;
        const std::optional<std::string> bytes = readPreferences(file.path, &error);
        if (!bytes || !error.empty() || checkPreferences(*bytes).refusal) continue;
        for (const PreferenceEntry& e : parsePreferences(*bytes).entries)
            if (e.key == kGeometryKey) geometry = e.value;
    }
    return geometry;
}

PdfPaper reportPaperIn(const std::filesystem::path& workDir) { return quietPreferences(workDir).reportPaper; }

bool reportStatisticsIn(const std::filesystem::path& workDir) { return quietPreferences(workDir).reportStatistics; }

namespace {

// Keeps one key's value in the user's own file, its other bytes as they are; `lost` says what is
// not kept when the file cannot be written.
GeometrySave savePreference(Program& p, const char* key, const std::string& value, const char* lost)
{
    GeometrySave out;
    const std::filesystem::path path = p.workDir / kPreferencesName;
    const auto notWritten = [&](const std::string& why) {
        out.problem = std::string(kPreferencesName) + " not written, " + why + "; " + lost + " not kept.";
        writeMessage(p, 2272, out.problem, kMessageLog);
        return out;
    };
    std::string error;
    const std::optional<std::string> bytes = readPreferences(path, &error);
    if (!error.empty()) return notWritten(error);
    if (bytes) {
        if (const CheckedPreferences checked = checkPreferences(*bytes); checked.refusal)
            return notWritten(*checked.refusal);
    }
    const std::optional<std::string> text = withPreference(bytes.value_or(""), key, value);
    if (!text || (bytes && *text == *bytes)) return out;
    // Never a file the next start would refuse.
    if (text->size() > kMostPreferenceBytes) return notWritten("it would be larger than 64 KiB");
    if (const CheckedPreferences checked = checkPreferences(*text); checked.refusal)
        return notWritten("it would not be used (" + *checked.refusal + ")");
    // Through a link to the file it leads to, which keeps the link.
    const std::optional<std::filesystem::path> target = writeTarget(path, &error);
    if (!target) return notWritten(error);
    SafeFile file(p.fileFaults);
    if (!file.create(target->string()) || !file.write(*text) || !file.commit())
        return notWritten("it could not be written in " + target->parent_path().string());
    out.written = true;
    return out;
}

}  // namespace

GeometrySave saveWindowGeometry(Program& p, const std::string& geometry)
{
    if (!isGeometry(geometry)) return {};
    return savePreference(p, kGeometryKey, geometry, "the window's place and size are");
}

GeometrySave saveOperatorBadge(Program& p, const std::string& badge)
{
    return savePreference(p, kOperatorKey, badge, "the operator's badge is");
}

}  // namespace kelvaro
