// The pass mask on the impedance graph: the measurement window from 50 % to 70 % of the
// coupon, its limit brackets and the coupon start and end lines, and the limit test.
#pragma once

#include <string_view>

#include "measure/judgement.h"

namespace kelvaro {

class UiModel;
struct PlotHandles;
struct Program;
struct SettingsState;

// Puts the operator's entries in order: limits low to high and at least 0.001 Ohm apart, the
// coupon start before its end
// and at least the minimum coupon width long, and the x window widened to hold the coupon
// with 1 in to spare. Returns 1.
int setMask(Program& p);

// Puts the limits low to high and at least 0.001 Ohm (the fields' last digit) apart, in value
// and as the settings file writes them at three decimals: equal limits leave no pass band, and
// a settings file holding them would not load back. The upper limit goes up, or at the top of
// the range the lower one down. Every place that sets the limits ends with it.
void fitLimits(Program& p);

// Keeps the coupon, as its fields hold it, at least the minimum coupon width long: its end
// moves out, or at the top of the fields' range its start moves in. A settings file with a
// shorter coupon would not load back.
void fitCoupon(Program& p);

// The shortest coupon the x unit allows, in inches.
double minimumCouponWidth(const SettingsState& s);

// Recomputes the mask values from the panel (coupon, limits), sets the graph's axes to the
// x window and ymin..ymax, and redraws the four mask plots, kept out of cursor snapping.
// clearLive 1 also removes the live trace until the next acquisition. Returns 1.
int refreshMask(Program& p, int clearLive);

// Judges the displayed record over the measurement window: PASS when no sample lies outside
// the limits. Shows the verdict, the average, minimum and maximum. An empty window (the coupon
// reversed, or the window beyond the record) cannot pass: it shows FAIL and no statistics.
// Returns 1.
int testMask(Program& p);
// Before the first reading is judged the verdict says so, in grey: "MEASURING", not a FAIL of
// nothing. Returns 1.
int showMeasuring(Program& p);
// Writes text into the verdict box in the colour of a PASS (shade 1), a FAIL (0), or grey (-1:
// nothing judged).
void showVerdictText(Program& p, std::string_view text, int shade);
// The shade of a conditional band: amber.
inline constexpr int kShadeConditional = 2;
// The shade of a judged reading's box: grey for NO CONTACT and SHORT, amber for a conditional
// band, else green or red.
int verdictShade(const Judgement& j);
// The verdict box and the figures for a judged reading: its validity or band, v's figures.
void showJudgement(Program& p, const Judgement& j, const Verdict& v, int differential);
// The graph's y axis: ymin..ymax, or with Zoom to Limits on the limits with a margin of a
// quarter of the band each side (at least 0.5 Ohm), so the band fills the graph. Every place
// that sets the y axis goes through it, so the zoom follows the limits.
void setGraphYAxis(UiModel& ui, const SettingsState& settings, const PlotHandles& plots);
// Display > Zoom to Limits: turns the zoom on or off, checks the item and sets the axis. Returns 1.
int setZoomToLimits(Program& p, bool on);

}  // namespace kelvaro
