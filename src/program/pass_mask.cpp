#include "program/pass_mask.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include "files/settings_text.h"
#include "instrument/cal_table.h"
#include "instrument/model.h"
#include "measure/filter.h"
#include "measure/judgement.h"
#include "measure/verdict.h"
#include "program/accessors.h"
#include "program/program.h"
#include "program/verdict_box.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr Rgb kMaskLimitColour = makeColor(255, 0, 255);       // magenta
constexpr Rgb kCouponLineDark = makeColor(255, 255, 0);        // yellow
constexpr Rgb kCouponLineLight = makeColor(0, 255, 255);       // cyan
constexpr Rgb kPassColour = makeColor(76, 157, 47);
constexpr Rgb kFailColour = makeColor(233, 83, 83);
constexpr Rgb kMeasuringColour = makeColor(140, 140, 140);
constexpr Rgb kConditionalColour = makeColor(222, 146, 24);   // amber
constexpr double kZoomMarginShare = 0.25;                     // of the band, each side
constexpr double kSmallestZoomMargin = 0.5;                   // Ohm
constexpr double kLimitStep = 0.001;                          // Ohm: the limit fields' last digit
constexpr double kLimitGap = kLimitStep - 1e-9;               // the step, less what a double cannot hold

int drawMaskPlot(UiModel& ui, std::span<const double> x, std::span<const double> y, Rgb colour, LineWidth width)
{
    const int handle = ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, colour, width);
    ui.setPlotSnapExcluded(PANEL, PANEL_WAVEFORM, handle, true);
    return handle;
}

}  // namespace

void showVerdictText(Program& p, std::string_view text, int shade)
{
    p.ui.setLabel(PANEL, PANEL_PASSFAIL, text);
    p.ui.setButtonColour(PANEL, PANEL_PASSFAIL, shade == kShadeConditional ? kConditionalColour
                                                : shade > 0                ? kPassColour
                                                : shade == 0               ? kFailColour
                                                                           : kMeasuringColour);
    p.ui.setTextColour(PANEL, PANEL_PASSFAIL, kWhite);
}

namespace {

// The line under the verdict box: the reason given (verdictReason), empty when there is none.
void showVerdictReason(Program& p, const char* reason)
{
    UiHandles& ui = p.state.ui;
    // Nothing written while there is nothing to say: a valid PASS allocates nothing.
    if (reason[0] == '\0' && !ui.reasonShown) return;
    ui.reasonShown = reason[0] != '\0';
    p.ui.setText(PANEL, PANEL_VERDICTREASON, reason);
}

}  // namespace

int verdictShade(const Judgement& j)
{
    if (j.validity != Validity::Valid) return -1;
    switch (j.band) {
    case Band::Pass: return 1;
    case Band::ConditionalPass:
    case Band::ConditionalFail: return kShadeConditional;
    case Band::Fail: return 0;
    }
    return 0;
}

namespace {

// Shows a judged reading in the verdict box: PASS or FAIL in its colour, the average, minimum
// and maximum, and the channel's kind.
void showReading(Program& p, int pass, double average, double minimum, double maximum, int differential)
{
    showVerdictText(p, pass ? " PASS " : " FAIL ", pass ? 1 : 0);
    p.ui.setDouble(PANEL, PANEL_IMPED, average);
    p.ui.setText(PANEL, PANEL_OHM2, differential == 1 ? "Differential" : "Single-ended");
    p.ui.setDouble(PANEL, PANEL_MIN, minimum);
    p.ui.setDouble(PANEL, PANEL_MAX, maximum);
}

}  // namespace

void showJudgement(Program& p, const Judgement& j, const Verdict& v, int differential)
{
    showReading(p, v.pass, v.average, v.minimum, v.maximum, differential);
    // Today's box for a valid PASS or FAIL; the word of the class or band otherwise.
    if (j.validity != Validity::Valid || j.band == Band::ConditionalPass || j.band == Band::ConditionalFail) {
        char text[32];
        std::snprintf(text, sizeof text, " %s ", verdictWord(j));
        showVerdictText(p, text, verdictShade(j));
    }
    char reason[kVerdictReasonSize];
    verdictReason(j, reason, sizeof reason);
    showVerdictReason(p, reason);
}

int setMask(Program& p)
{
    const SettingsState& s = p.state.settings;
    double cs = getCouponStart(p.ui);
    double ce = getCouponEnd(p.ui);
    fitLimits(p);

    if (cs > ce) std::swap(cs, ce);
    const double minCoupon = minimumCouponWidth(p.state.settings);
    if (ce < cs + minCoupon) ce = cs + minCoupon;

    // The window is widened to reach 1 in beyond the coupon, never narrowed.
    if (getXStart(p.ui) > cs) setXStart(p.ui, p.state.settings, cs - 1.0 + s.xZero);
    if (ce > getXEnd(p.ui)) setXEnd(p.ui, p.state.settings, ce + 1.0 + s.xZero);

    setCouponStart(p.ui, p.state.settings, cs + s.xZero);
    setCouponEnd(p.ui, p.state.settings, ce + s.xZero);
    fitCoupon(p);
    return 1;
}

void fitLimits(Program& p)
{
    const double lo = getLimitMin(p.ui);
    const double hi = getLimitMax(p.ui);
    double low = std::min(lo, hi), high = std::max(lo, hi);
    // Apart by the last digit in value, and as the fields and the settings file write them.
    if (high - low < kLimitGap || !(asWritten(low) < asWritten(high))) {
        const double up = std::max(low, asWritten(low)) + kLimitStep;
        if (up <= p.ui.numericMaximum(PANEL, PANEL_LIMITMAX)) high = up;
        else low = std::min(high, asWritten(high)) - kLimitStep;
    }
    setLimitMin(p.ui, low);
    setLimitMax(p.ui, high);
}

double minimumCouponWidth(const SettingsState& s)
{
    return s.minCouponWidth[static_cast<size_t>(s.xUnits)];
}

void fitCoupon(Program& p)
{
    const SettingsState& s = p.state.settings;
    const double minCoupon = minimumCouponWidth(p.state.settings);
    const double top = p.ui.numericMaximum(PANEL, PANEL_COUPONEND);
    double cs = getCouponStart(p.ui);
    double ce = getCouponEnd(p.ui);
    if (ce >= cs + minCoupon) return;
    ce = cs + minCoupon;
    if (ce > top) {
        ce = top;
        cs = top - minCoupon;
    }
    setCouponStart(p.ui, p.state.settings, cs + s.xZero);
    setCouponEnd(p.ui, p.state.settings, ce + s.xZero);
}

int refreshMask(Program& p, int clearLive)
{
    PlotHandles& h = p.state.plots;
    MaskState& m = p.state.mask;
    const SettingsState& s = p.state.settings;

    // The four mask plots are always made together.
    if (h.upperLimitPlot != 0) {
        for (int* handle : {&h.upperLimitPlot, &h.lowerLimitPlot, &h.probeOpenPlot,
                            &h.couponOpenPlot}) {
            p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, *handle);
            *handle = 0;
        }
    }

    placeMask(m, getCouponStart(p.ui), getCouponEnd(p.ui), getLimitMin(p.ui), getLimitMax(p.ui));

    if (h.livePlot != 0 && clearLive == 1) {
        p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, h.livePlot);
        h.livePlot = 0;
    }

    p.ui.setXAxis(PANEL, PANEL_WAVEFORM, AxisScaling::Fixed, getXStart(p.ui), getXEnd(p.ui));
    setGraphYAxis(p.ui, p.state.settings, p.state.plots);

    // Thin on the dark background; on the light one as thick as the live trace.
    const bool dark = getBg(p.ui) == 0;
    const LineWidth width = dark ? LineWidth::Thin : LineWidth::Thick;
    const Rgb couponColour = dark ? kCouponLineDark : kCouponLineLight;
    const std::array<double, 4> bracketX{m.zTrace50, m.zTrace50, m.zTrace70, m.zTrace70};
    const std::array<double, 4> upperY{s.ymax, m.zUpper, m.zUpper, s.ymax};
    const std::array<double, 4> lowerY{s.ymin, m.zLower, m.zLower, s.ymin};
    const std::array<double, 2> lineY{s.ymax, s.ymin};
    const std::array<double, 2> startX{m.zProbeOpen, m.zProbeOpen};
    const std::array<double, 2> endX{m.zTraceOpen, m.zTraceOpen};
    h.upperLimitPlot = drawMaskPlot(p.ui, bracketX, upperY, kMaskLimitColour, width);
    h.lowerLimitPlot = drawMaskPlot(p.ui, bracketX, lowerY, kMaskLimitColour, width);
    h.probeOpenPlot = drawMaskPlot(p.ui, startX, lineY, couponColour, width);
    h.couponOpenPlot = drawMaskPlot(p.ui, endX, lineY, couponColour, width);
    return 1;
}

// What the judgement needs besides the trace and the mask: the rise times of the instrument
// and of the filter the acquisition applied, the dielectric it was made at, and the decision
// rule and limits of the preferences.
JudgementSettings judgementSettings(const Program& p, const ReadingSettings& acquired, int chan)
{
    const Preferences& prefs = p.state.prefs;
    const double tick = tickSeconds(p.instrument.cal);
    const int increment = p.state.wfm.increment;
    JudgementSettings s;
    s.differential = chan == kChanDiff;
    s.reflectionUnits = p.state.settings.yUnits != 2;
    s.dielK = acquired.dielectric > 0.0 ? acquired.dielectric : p.state.settings.dielK;
    s.instrumentRisePs = instrumentRisePs(p.instrument.cal.channels);
    s.filterRisePs = filterRisePs(filterSamples(acquired.filterOn ? 1 : 0, acquired.filterWidthPs, tick, increment), tick,
                                  increment);
    s.rule = prefs.decisionRule;
    s.uncertainty = prefs.uncertainty;
    s.uncertaintyUnit = prefs.uncertaintyUnit;
    s.spreadLimit = prefs.spreadLimit;
    return s;
}

int testMask(Program& p)
{
    const MaskState& m = p.state.mask;
    const Record& x = p.state.wfm.wfmDataX;
    const Record& z = p.state.wfm.wfmDataCombined[0];
    const int chan = checkedChannel(p.ui);
    const double lower = getLimitMin(p.ui), upper = getLimitMax(p.ui);
    ReadingSettings settings;
    {
        std::lock_guard lock(p.displayed.mutex);
        settings = p.displayed.acquiring;
    }
    // Judged once, here, with the settings in force; everything else takes it from the reading.
    const Judgement j = judgeReading(x, z, m, judgementSettings(p, settings, chan));
    Verdict v = j.simple;
    v.pass = j.pass;
    p.state.mask.passMask = v.pass;
    // A box held at an earlier reading keeps it: this one may be judged against settings that
    // are not its own (a coupon just picked, the probe still on the last one).
    if (!verdictHeld(p.state.verdictHold)) {
        showJudgement(p, j, v, getDiff(p.ui));
        // A quick session's line says what it judges against, as typed since.
        if (p.state.session.active == SessionKind::Quick) showMeasuredName(p);
    }

    // Published whole: the acquisition's settings and time with the verdict and the channel and
    // limits it was judged against. Fixed-size copies under the lock: nothing allocated.
    {
        std::lock_guard lock(p.displayed.mutex);
        Reading& r = p.displayed.reading;
        r.verdict = v;
        r.judgement = j;
        r.settings = settings;
        r.settings.channel = chan;
        r.settings.differential = chan == kChanDiff;
        r.settings.lower = lower;
        r.settings.upper = upper;
        r.time = p.displayed.acquiredAt;
        r.x = x;
        r.y = z;
    }
    return 1;
}

int showMeasuring(Program& p)
{
    p.state.mask.passMask = 0;
    showVerdictText(p, " MEASURING ", -1);
    showVerdictReason(p, "");   // the last reading's reason is not this one's
    return 1;
}

void setGraphYAxis(UiModel& ui, const SettingsState& s, const PlotHandles& plots)
{
    if (!plots.zoomToLimits) {
        ui.setYAxis(PANEL, PANEL_WAVEFORM, s.ymin, s.ymax);
        return;
    }
    const double low = getLimitMin(ui), high = getLimitMax(ui);
    const double margin = std::max(kSmallestZoomMargin, (high - low) * kZoomMarginShare);
    ui.setYAxis(PANEL, PANEL_WAVEFORM, low - margin, high + margin);
}

int setZoomToLimits(Program& p, bool on)
{
    p.state.plots.zoomToLimits = on;
    p.ui.setMenuChecked(MENUBAR_PLOT_ZOOMLIMITS, on);
    setGraphYAxis(p.ui, p.state.settings, p.state.plots);
    return 1;
}

}  // namespace kelvaro
