/*
 * Stores the current trace as text with the settings it was taken under, and brings such a file
 * back as a thick second plot under those settings. A store gathers a header from the settings
 * state and the panel, then writes it and the points through a SafeFile that is committed last. A
 * recall parses the whole file into locals and checks it, then applies the settings, swaps the
 * plots and dims the controls. Clearing removes the plot and the dimming but leaves the recalled
 * positions and limits in force. All of them work on p.state, where a plot handle of 0 means no
 * plot.
 */
#include "program/waveform_file.h"

#include <cstdio>
#include <optional>
#include <string>

#include "files/read_file.h"
#include "files/safe_file.h"
#include "files/settings_text.h"
#include "files/waveform_text.h"
#include "program/accessors.h"
#include "program/file_dialog.h"
#include "program/messages.h"
#include "program/pass_mask.h"
#include "program/program.h"
#include "program/references.h"
#include "program/settings_file.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr char kTypeList[] = "Kelvaro Waveform (*.kelvaro)";
constexpr Rgb kRecallColour = makeColor(233, 113, 233);
// The yUnits value a recall accepts; a header that reads but holds another unit ends the recall
// with -4.
constexpr int kOhm = 2;
// Shared by three refusals: an unreadable header line, invalid settings, and an unreadable line
// further down.
constexpr int kInvalidFile = -5;

// The controls a recalled trace locks, and the menu items besides the channel's.
constexpr int kLockedControls[] = {PANEL_XEND,        PANEL_XSTART,       PANEL_DIEL,
                                   PANEL_FILTER,      PANEL_FILTERWIDTH,  PANEL_COUPONEND,
                                   PANEL_COUPONSTART, PANEL_LIMITMIN,     PANEL_LIMITMAX};
// lockControls and clearWaveform both walk this array and the one above, so an entry added here is
// locked and released without further code.
constexpr int kLockedItems[] = {MENUBAR_FILE_STORE,     MENUBAR_FILE_RESETSETTINGS, MENUBAR_CAL_SETZERO,
                                MENUBAR_CAL_RESETZERO,  MENUBAR_CAL_COUPONOPEN,     MENUBAR_CAL_RESETCOUPON};

// Gives an empty optional when no file was chosen. Only a store proposes a name, made by
// serialFileName; a recall starts with none.
std::optional<std::string> chooseWaveformFile(Program& p, bool save)
{
    return askForFile(p, {&p.state.files.firstWaveformsBrowse, "waveforms",
                          save ? serialFileName(p, ".kelvaro") : std::string(), kTypeList,
                          save ? "Select File to Save" : "Select File to Retrieve", save});
}

// The filter, the differential flag and the limits come from the panel, the rest from the settings
// state, so both must be current when a store begins.
WaveformHeader currentHeader(Program& p)
{
    const SettingsState& s = p.state.settings;
    WaveformHeader h;
    h.xUnits = s.xUnits;
    h.yUnits = s.yUnits;
    h.xStart = s.xStart;
    h.xEnd = s.xEnd;
    h.filterWidth = s.filterWidth;
    h.filter = getFilter(p.ui);
    h.testMode = s.testMode;
    h.diff = getDiff(p.ui);
    h.ymin = s.ymin;
    h.ymax = s.ymax;
    h.dielK = s.dielK;
    h.xZero = s.xZero;
    h.couponStart = s.couponStart;
    h.couponEnd = s.couponEnd;
    h.limitMin = getLimitMin(p.ui);
    h.limitMax = getLimitMax(p.ui);
    return h;
}

// A recalled file's settings pass the checks a settings file's do, ranges included: the header
// seen as the settings it would apply, positions relative to its zero.
bool headerIsValid(const WaveformHeader& h)
{
    // Checked first because the channel below is derived from it: a diff of 7 would otherwise pass
    // as CH1.
    if (h.diff != 0 && h.diff != 1) return false;
    SettingsValues v;
    v.dielK = h.dielK;
    v.yUnits = h.yUnits;
    v.xUnits = h.xUnits;
    // The header holds absolute positions. With xStart 5.0 and xZero 1.5 the range check sees 3.5,
    // the figure a settings file would hold.
    v.xStart = h.xStart - h.xZero;
    v.xEnd = h.xEnd - h.xZero;
    v.xZero = h.xZero;
    v.ymax = h.ymax;
    v.ymin = h.ymin;
    // The header has no field for autoAcq, bg, extCal or snap, so each gets 0 to let the shared
    // check run on a complete set.
    v.autoAcq = 0;
    v.filter = h.filter;
    v.filterWidth = h.filterWidth;
    v.couponStart = h.couponStart - h.xZero;
    v.couponEnd = h.couponEnd - h.xZero;
    v.limitMax = h.limitMax;
    v.limitMin = h.limitMin;
    v.channel = h.diff == 1 ? kChanDiff : kChanCh1;
    v.bg = 0;
    v.extCal = 0;
    v.snap = 0;
    return validateSettings(v) == 0 && !firstOutOfRange(v, settingsFieldRanges());
}

// Call it only with a header that headerIsValid has accepted, since nothing is checked here.
// Positions go in as the header holds them, without the subtraction made for the check.
void applyHeader(Program& p, const WaveformHeader& h)
{
    SettingsState& s = p.state.settings;
    s.testMode = h.testMode;
    s.xUnits = h.xUnits;
    s.yUnits = h.yUnits;
    setZero(p, h.xZero);
    setXStart(p.ui, p.state.settings, h.xStart);
    setXEnd(p.ui, p.state.settings, h.xEnd);
    setCouponStart(p.ui, p.state.settings, h.couponStart);
    setCouponEnd(p.ui, p.state.settings, h.couponEnd);
    setLimitMin(p.ui, h.limitMin);
    setLimitMax(p.ui, h.limitMax);
    fitLimits(p);   // a file may hold more decimals than the settings file is written with
    setFilter(p.ui, h.filter);
    setFilterWidth(p.ui, p.state.settings, h.filterWidth);
    setDiel(p.ui, p.state.settings, h.dielK);
    s.ymin = h.ymin;
    s.ymax = h.ymax;
    // The header tells only differential from single-ended, so a single-ended file selects CH1
    // whichever channel was in use when it was stored.
    setChan(p, h.diff == 1 ? kChanDiff : kChanCh1);
    // Comes last, when the limits, coupon positions and channel of the file are all in place.
    refreshMask(p, 1);
}

// Leaves open only the channel entries that suit the trace: DIFF for a differential one, CH1 and
// CH2 for a single-ended one. Clear becomes available here, as the way out of the lock.
void lockControls(UiModel& ui, bool differential)
{
    for (int control : kLockedControls) ui.setDimmed(PANEL, control, true);
    for (int item : kLockedItems) ui.setMenuDimmed(item, true);
    ui.setMenuDimmed(MENUBAR_CHANNEL_DIFF, !differential);
    ui.setMenuDimmed(MENUBAR_CHANNEL_CH1, differential);
    ui.setMenuDimmed(MENUBAR_CHANNEL_CH2, differential);
    ui.setMenuDimmed(MENUBAR_FILE_CLEAR, false);
}

}  // namespace

int storeWaveform(Program& p)
{
    // The name is settled before any file is created, so a cancel leaves the disk untouched.
    const std::optional<std::string> path = chooseWaveformFile(p, true);
    if (!path) return -1;

    SafeFile f(p.fileFaults);
    if (!f.create(*path)) {
        writeMessage(p, 2172, "Could not create Kelvaro file.", kMessageLog);
        return -2;
    }
    // This return and the one in the point loop skip commit(), which is what keeps a half-written
    // file from replacing an earlier one of the same name.
    if (!f.write(formatWaveformHeader(currentHeader(p)))) {
        writeMessage(p, 2173, "Could not write Kelvaro header information.", kMessageLog);
        return -3;
    }
    const Trace& w = p.state.wfm;
    for (size_t i = 0; i < kRecordLength; ++i) {
        if (!f.write(formatWaveformPoint(w.wfmDataX[i], w.wfmDataCombined[0][i]))) {
            writeMessage(p, 2174, "Could not write datapoint to log.", kMessageLog);
            return -4;
        }
    }
    // A store counts as done only once this succeeds; the writes before it are not proof enough.
    if (!f.commit()) {
        writeMessage(p, 2175, "Could not close Kelvaro file.", kMessageLog);
        return -5;
    }
    writeMessage(p, 0, "Kelvaro waveform file saved successfully.", kMessageLog);
    return 1;
}

int recallWaveform(Program& p)
{
    const std::optional<std::string> path = chooseWaveformFile(p, false);
    if (!path) return -1;

    // At most what a waveform file can hold.
    const FileRead file = readFileUpTo(*path, kMaxWaveformBytes);
    if (!file.opened || file.readFailed) {
        writeMessage(p, 2192, openFailureText("Could not open Kelvaro file.", file), kMessageLog);
        return -2;
    }

    // Everything is read and checked before anything is applied.
    WaveformHeader h;
    Record x{}, y{};
    // 0 means every line was read; otherwise it is the number of the line that failed, 1 being the
    // header.
    const int bad = parseWaveformText(file.bytes, &h, &x, &y);
    if (bad == 1) {
        writeMessage(p, 2193, "Invalid Kelvaro file: the header line does not read. Recall aborted.", kMessageLog);
        return kInvalidFile;
    }
    if (h.yUnits != kOhm) {
        p.state.settings.testMode = h.testMode;
        writeMessage(p, 2174, "Data not in Ohms. Aborting recall.", kMessageLog);
        return -4;
    }
    if (!headerIsValid(h)) {
        writeMessage(p, 2194, "Invalid Kelvaro file: the header holds invalid settings. Recall aborted.",
                     kMessageLog);
        return kInvalidFile;
    }
    if (bad != 0) {
        char message[128];
        std::snprintf(message, sizeof message,
                      "Invalid Kelvaro file: line %d is missing or unreadable. Recall aborted.", bad);
        writeMessage(p, 2195, message, kMessageLog);
        return kInvalidFile;
    }

    // The last refusal is behind us: from here the recall runs through to the drawing, so
    // settings, plots and locks change together.
    State& s = p.state;
    applyHeader(p, h);
    s.stored.wfmRecallX = x;
    s.stored.wfmRecall = y;
    showZeroHighlight(p.ui, p.state.settings);
    // Both plots go, the live one included, and the handles are zeroed through the pointers so
    // that no later call deletes a plot twice.
    for (int* handle : {&s.plots.storedPlot, &s.plots.livePlot}) {
        if (*handle != 0) p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, *handle);
        *handle = 0;
    }
    p.ui.setXAxis(PANEL, PANEL_WAVEFORM, AxisScaling::Autoscale, 0.0, 0.0);
    // Has to follow applyHeader, which puts the file's ymin and ymax into the settings passed
    // here.
    setGraphYAxis(p.ui, p.state.settings, p.state.plots);
    s.plots.storedPlot =
        p.ui.plotXY(PANEL, PANEL_WAVEFORM, s.stored.wfmRecallX, s.stored.wfmRecall, kRecallColour, LineWidth::Thick);
    p.ui.setPlotSnapExcluded(PANEL, PANEL_WAVEFORM, s.plots.storedPlot, true);
    lockControls(p.ui, h.diff == 1);

    // Reported only now because the contents were already read and checked: the trace stays shown
    // and locked even though -3 is returned.
    if (file.closeFailed) {
        writeMessage(p, 2173, "Could not close Kelvaro file.", kMessageLog);
        return -3;
    }
    writeMessage(p, 0, "Kelvaro waveform file retrieved successfully.", kMessageLog);
    return 1;
}

int clearWaveform(Program& p)
{
    // A reference, so that the 0 written below reaches the shared state. With no recalled plot the
    // deletion is skipped and the unlocking still runs.
    int& stored = p.state.plots.storedPlot;
    if (stored != 0) {
        p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, stored);
        stored = 0;
    }
    // This also enables the filter width, so setFilter has to come after the loop to dim it again
    // where needed.
    for (int control : kLockedControls) p.ui.setDimmed(PANEL, control, false);
    setFilter(p.ui, -1);   // the filter width stays dimmed while the filter is off
    for (int item : kLockedItems) p.ui.setMenuDimmed(item, false);
    p.ui.setMenuDimmed(MENUBAR_CHANNEL, false);
    p.ui.setMenuDimmed(MENUBAR_FILE_CLEAR, true);
    // Undoes the choice lockControls made by trace type; all three are released, so the type need
    // not be remembered.
    for (int item : {MENUBAR_CHANNEL_DIFF, MENUBAR_CHANNEL_CH1, MENUBAR_CHANNEL_CH2}) p.ui.setMenuDimmed(item, false);
    showZeroHighlight(p.ui, p.state.settings);
    writeMessage(p, 0, "Stored Kelvaro data cleared from plot.", kMessageLog);
    return 1;
}

}  // namespace kelvaro
