/*
 * Rebuilds the limit and coupon overlay on the waveform graph. Each refresh deletes the old
 * overlay, re-reads coupon and limits into the shared mask state, sets the axes, then draws from
 * those values. Plot handles kept in the program state carry over to the next refresh, 0 meaning
 * nothing to delete.
 */
#include "waveform/pass_mask.h"

#include <array>

#include "core/program.h"
#include "settings/accessors.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr Rgb kMaskLimitColour = makeColor(255, 0, 255);       // magenta
constexpr Rgb kCouponLineDark = makeColor(255, 255, 0);        // yellow
constexpr Rgb kCouponLineLight = makeColor(0, 255, 255);       // cyan

// Returns plotXY's handle, 0 when no plot could be made. Exclusion keeps a snapping cursor off the
// mask's corners.
int drawMaskPlot(Program& p, std::span<const double> x, std::span<const double> y, Rgb colour, LineWidth width)
{
    const int handle = p.ui.plotXY(PANEL, PANEL_WAVEFORM, x, y, colour, width);
    p.ui.setPlotSnapExcluded(PANEL, PANEL_WAVEFORM, handle, true);
    return handle;
}

}  // namespace

int refreshMask(Program& p, int clearLive)
{
    PlotHandles& h = p.state.plots;
    MaskState& m = p.state.mask;
    const SettingsState& s = p.state.settings;

    // The four mask plots are always made together.
    if (h.WfmHandleUpperLimit != 0) {
        // Deleting comes before redrawing because the graph holds 8 plots: four left behind per
        // refresh would fill it on the second.
        for (int* handle : {&h.WfmHandleUpperLimit, &h.WfmHandleLowerLimit, &h.WfmHandleProbeOpen,
                            &h.WfmHandleCouponOpen}) {
            p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, *handle);
            *handle = 0;
        }
    }

    m.zProbeOpen = getCouponStart(p);
    m.zTraceOpen = getCouponEnd(p);
    m.zLower = getLimitMin(p);
    m.zUpper = getLimitMax(p);
    // Fractions count from the coupon start, not from zero: start 2.0 and end 6.0 give 4.0 and
    // 4.8.
    m.zTrace50 = m.zProbeOpen + 0.5 * (m.zTraceOpen - m.zProbeOpen);
    m.zTrace70 = m.zProbeOpen + 0.7 * (m.zTraceOpen - m.zProbeOpen);

    if (h.WfmActive != 0 && clearLive == 1) {
        p.ui.deleteGraphPlot(PANEL, PANEL_WAVEFORM, h.WfmActive);
        h.WfmActive = 0;
    }

    p.ui.setXAxis(PANEL, PANEL_WAVEFORM, AxisScaling::Fixed, getXStart(p), getXEnd(p));
    p.ui.setYAxis(PANEL, PANEL_WAVEFORM, s.ymin, s.ymax);

    // Thin on the dark background; on the light one as thick as the live trace.
    const bool dark = getBg(p) == 0;
    const LineWidth width = dark ? LineWidth::Thin : LineWidth::Thick;
    const Rgb couponColour = dark ? kCouponLineDark : kCouponLineLight;
    // Four points make an open bracket: with ymax 100 and upper limit 55, the line drops from 100
    // to 55 at the 50 % position, runs level to 70 %, then climbs back. The lower one mirrors it
    // from ymin.
    const std::array<double, 4> bracketX{m.zTrace50, m.zTrace50, m.zTrace70, m.zTrace70};
    const std::array<double, 4> upperY{s.ymax, m.zUpper, m.zUpper, s.ymax};
    const std::array<double, 4> lowerY{s.ymin, m.zLower, m.zLower, s.ymin};
    const std::array<double, 2> lineY{s.ymax, s.ymin};
    const std::array<double, 2> startX{m.zProbeOpen, m.zProbeOpen};
    const std::array<double, 2> endX{m.zTraceOpen, m.zTraceOpen};
    h.WfmHandleUpperLimit = drawMaskPlot(p, bracketX, upperY, kMaskLimitColour, width);
    h.WfmHandleLowerLimit = drawMaskPlot(p, bracketX, lowerY, kMaskLimitColour, width);
    h.WfmHandleProbeOpen = drawMaskPlot(p, startX, lineY, couponColour, width);
    h.WfmHandleCouponOpen = drawMaskPlot(p, endX, lineY, couponColour, width);
    return 1;
}

}  // namespace kelvaro
