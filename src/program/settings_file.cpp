#include "program/settings_file.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "files/read_file.h"
#include "files/safe_file.h"
#include "files/settings_text.h"
#include "program/accessors.h"
#include "program/audit_trail.h"
#include "program/calibrate.h"
#include "program/display.h"
#include "program/external_cal.h"
#include "program/file_dialog.h"
#include "program/messages.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/references.h"
#include "program/session.h"
#include "ui/panel_resource.h"

namespace kelvaro {

namespace {

constexpr char kAutosaveName[] = "user.ini";
constexpr char kFileType[] = "Configuration File (*.ini)";
constexpr char kInvalid[] = "Invalid settings file. Setting to defaults.";
constexpr int kUnreadableCode = 2248;
constexpr int kUnreadableResult = -18;
constexpr int kOutOfRangeCode = 2249;
constexpr int kOutOfRangeResult = -19;

// A failed save's code and message, by its result (-1 .. -4).
struct SaveFailure {
    int result;
    int code;
    const char* message;
};
constexpr SaveFailure kSaveFailures[] = {
    {-1, 2211, "Error opening settings autosave file."},
    {-2, 2212, "Error opening settings save file."},
    {-3, 2213, "Error writing settings save file."},
    {-4, 2214, "Error closing settings save file."},
};

const SaveFailure* findSaveFailure(int result)
{
    for (const SaveFailure& f : kSaveFailures)
        if (f.result == result) return &f;
    return nullptr;
}

// The save or load dialog; the first of either in a run opens in the "settings" folder.
std::optional<std::string> chooseFile(Program& p, bool save)
{
    FileDialogRequest request;
    int& first = p.state.files.firstSettingsBrowse;
    if (first) request.defaultDirectory = (p.workDir / "settings").string();
    first = 0;
    request.typeList = kFileType;
    request.save = save;
    if (save) {
        request.defaultName = visibleFileName(p.clock, "", ".ini");
        request.title = "Select File to Save";
        request.allowNewFolders = true;
    } else {
        request.title = "Select File to Load";
        request.allowNewFolders = false;
    }
    return p.desktop.fileSelectPopup(request);
}

// "user.ini" in the working directory for the autosave, else the operator's choice; nothing
// when the operator cancels.
std::optional<std::string> settingsPath(Program& p, int autosave, bool save)
{
    if (autosave == 1) return (p.workDir / kAutosaveName).string();
    return chooseFile(p, save);
}

double single(double x) { return static_cast<double>(static_cast<float>(x)); }

// The settings as the file holds them: positions relative to the zero; dielK, the zero, the
// y range and the window ends (before the zero is taken off) at single precision.
SettingsValues currentSettings(Program& p)
{
    const SettingsState& s = p.state.settings;
    SettingsValues v;
    v.dielK = single(s.dielK);
    v.yUnits = s.yUnits;
    v.xUnits = s.xUnits;
    v.xStart = single(s.xStart) - s.xZero;
    v.xEnd = single(s.xEnd) - s.xZero;
    v.xZero = single(s.xZero);
    v.ymax = single(s.ymax);
    v.ymin = single(s.ymin);
    v.autoAcq = getAutoAcq(p.ui);
    v.filter = getFilter(p.ui);
    v.filterWidth = getFilterWidth(p.ui);
    v.couponStart = s.couponStart - s.xZero;
    v.couponEnd = s.couponEnd - s.xZero;
    v.limitMax = getLimitMax(p.ui);
    v.limitMin = getLimitMin(p.ui);
    v.channel = checkedChannel(p.ui);
    v.bg = getBg(p.ui);
    v.extCal = getExtCal(p.ui);
    v.snap = getSnap(p.ui);
    return v;
}

// Why a settings text does not load: its message code, the load's result and what is wrong.
struct Refusal {
    int code;
    int result;
    std::string why;
    bool check;   // one of the value checks, whose start-up message has always named no reason
};

// Reads the text into v and checks it; nothing when it may be applied.
std::optional<Refusal> refusal(std::string_view text, SettingsValues& v)
{
    if (const SettingsFault fault = parseSettings(text, &v); fault.line != 0) {
        const std::string line = "line " + std::to_string(fault.line);
        return Refusal{kUnreadableCode, kUnreadableResult,
                       fault.key.empty()
                           ? line + " is missing or unreadable"
                           : line + " holds " + fault.key + " in place of " + std::string(settingsKey(fault.line)),
                       false};
    }
    if (const int check = validateSettings(v); check != 0)
        return Refusal{2233 + check, -3 - check, settingsCheckText(check), true};
    // Each value must also lie within the range of the control that will hold it: a field
    // would show its end while the acquisition used the value itself.
    if (const std::optional<SettingRange> out = firstOutOfRange(v, settingsFieldRanges())) {
        char why[128];
        std::snprintf(why, sizeof why, "%s must lie within %g .. %g", out->key, out->minimum, out->maximum);
        return Refusal{kOutOfRangeCode, kOutOfRangeResult, why, false};
    }
    return std::nullopt;
}

void applySettings(Program& p, const SettingsValues& v)
{
    SettingsState& s = p.state.settings;
    setBg(p, v.bg == 1 ? 1 : 0);   // anything but light is dark
    setZeroReferencedMinimum(p.ui, -v.xZero);
    s.xZero = v.xZero;
    // A file without a zero clears the tint a zero set before it left.
    showZeroHighlight(p.ui, p.state.settings);
    s.ymax = v.ymax;
    s.ymin = v.ymin;
    setXStart(p.ui, p.state.settings, v.xStart + s.xZero);
    setXEnd(p.ui, p.state.settings, v.xEnd + s.xZero);
    setCouponStart(p.ui, p.state.settings, v.couponStart + s.xZero);
    setCouponEnd(p.ui, p.state.settings, v.couponEnd + s.xZero);
    setLimitMin(p.ui, v.limitMin);
    setLimitMax(p.ui, v.limitMax);
    fitLimits(p);   // a file may hold more decimals than it is written back with
    setDiel(p.ui, p.state.settings, v.dielK);
    setFilter(p.ui, v.filter);
    setFilterWidth(p.ui, p.state.settings, v.filterWidth);
    setChan(p, v.channel);
    // External calibration: the one kept when it is still within its interval.
    setExtCal(p, v.extCal == 1 ? kExtCalKeptOrMeasure : v.extCal);
    setSnap(p.ui, v.snap);
    writeMessage(p, 0, "Settings file retrieved successfully.", kMessageLog);
    calibrate(p, 1);
    setAutoAcq(p.ui, v.autoAcq);
    refreshMask(p, 1);
}

}  // namespace

std::string saveFailure(int result)
{
    const SaveFailure* f = findSaveFailure(result);
    return f ? "ERROR #" + std::to_string(f->code) + ": " + f->message : std::string();
}

int saveSettings(Program& p, int autosave)
{
    const std::optional<std::string> path = settingsPath(p, autosave, true);
    if (!path) return 0;
    const auto fail = [&p](int result) {
        const SaveFailure* f = findSaveFailure(result);
        writeMessage(p, f->code, f->message, kMessageLog);
        return result;
    };
    const int openFailed = autosave == 1 ? -1 : -2;

    // The text goes to a temporary file beside the target, renamed over it only once all of it is
    // on the disk: a failure leaves the previous file as it was. Only a regular file is replaced,
    // never a device, a folder or anything else that happens to bear the name.
    std::error_code ec;
    const auto status = std::filesystem::status(*path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return fail(openFailed);
    SafeFile file(p.fileFaults);
    if (!file.create(*path)) return fail(openFailed);
    if (!file.write(formatSettings(currentSettings(p)))) return fail(-3);
    if (!file.commit()) return fail(-4);
    writeMessage(p, 0, "Settings saved successfully.", kMessageLog);
    return 1;
}

int loadSettings(Program& p, int autosave)
{
    const std::optional<std::string> path = settingsPath(p, autosave, false);
    if (!path) return 0;
    // Only the first 19 lines count, and they fit in the limit: a longer file is not read further.
    const FileRead file = readFileUpTo(*path, kMaxSettingsBytes);
    if (!file.opened) {
        if (autosave == 1) {
            // No file yet (the first start) is no error: the model's defaults stand.
            std::error_code ec;
            if (std::filesystem::symlink_status(*path, ec).type() == std::filesystem::file_type::not_found) {
                writeMessage(p, 0, "No user.ini found. Using the model's defaults.", kMessageLog);
                return -1;
            }
            writeMessage(p, 2231, openFailureText("Could not load user.ini from disk.", file), kMessageLog);
            return -1;
        }
        writeMessage(p, 2232, openFailureText("Could not load settings from disk.", file), kMessageLog);
        return -2;
    }
    if (file.closeFailed || file.readFailed) {
        writeMessage(p, 2233, "Error reading and closing settings file.", kMessageLog);
        return -3;
    }

    SettingsValues v;
    if (const std::optional<Refusal> refused = refusal(file.bytes, v)) {
        // At start-up the defaults replace a file that does not load; a file the operator chose
        // changes nothing, and the settings in force (and a running session) stay.
        if (autosave == 1) {
            writeMessage(p, refused->code,
                         refused->check ? std::string(kInvalid)
                                        : "Invalid settings file: " + refused->why + ". Setting to defaults.",
                         kMessageLog);
            resetSettings(p);
        } else {
            writeMessage(p, refused->code, "Invalid settings file: " + refused->why + ". Settings not changed.",
                         kMessageLog);
        }
        return refused->result;
    }
    // The values it changes follow, each a record of its own.
    if (autosave != 1) auditEvent(p, "Settings file loaded", "", std::filesystem::path(*path).filename().string());
    applySettings(p, v);
    return 1;
}

int resetSettings(Program& p)
{
    State& s = p.state;
    removeStoredPlot(p.ui, s.plots);
    if (s.session.active != SessionKind::None) closeSession(p);
    setAutoAcq(p.ui, 1);
    setFilter(p.ui, 0);
    setFilterWidth(p.ui, p.state.settings, p.instrument.cal.channels == 2 ? 35 : 200);
    setZero(p, 0.0);
    setCouponOpen(p, 0.0);
    setXStart(p.ui, p.state.settings, s.settings.xStartDefault);
    setXEnd(p.ui, p.state.settings, s.settings.xEndDefault);
    s.settings.ymax = 250.0;
    setDiel(p.ui, p.state.settings, 2.23);
    setCouponStart(p.ui, p.state.settings, s.settings.couponStartDefault);
    setCouponEnd(p.ui, p.state.settings, s.settings.couponEndDefault);
    setLimitMin(p.ui, 90.0);
    setLimitMax(p.ui, 110.0);
    refreshMask(p, 1);
    setExtCal(p, 0);
    setChan(p, kChanDiff);
    setAutoAcq(p.ui, 1);
    setSnap(p.ui, 0);
    char text[128];
    std::snprintf(text, sizeof text, "Settings reset to defaults: zero reference %.3f in, coupon end %.3f in.",
                  s.settings.xZero, getCouponEnd(p.ui));
    writeMessage(p, 0, text, kMessageLog);
    return 1;
}

}  // namespace kelvaro
