// The operator's settings: one getter and (mostly) one setter each. Settings live in the main
// panel's controls and menu check marks; where the acquisition reads a value directly, the
// setter keeps the program-wide copy in step. Setters return 1.
//
// Positions (window and coupon) are stored absolute and shown relative to the probe-end zero:
// a setter takes the absolute value and shows value - xZero; the getter returns the shown value.
#pragma once

#include "measure/reading.h"   // the channel codes

namespace kelvaro {

struct Program;

int getAcqNum(Program& p);
int setAcqNum(Program& p, int n);
int getAutoAcq(Program& p);
int setAutoAcq(Program& p, int v);           // -1: nothing changes

// 0 dark background, 1 light.
int getBg(Program& p);
// Applies the colour scheme of mode 0 or 1 (other values change no colour), then redraws the
// mask and axes keeping the live trace.
int setBg(Program& p, int mode);

// 4, 14 or 15 from the channel check marks; -1 when none is checked.
int checkedChannel(Program& p);
// Checks the channel's menu item. Between single-ended and differential the limits are halved
// or doubled and the y axis goes to 150 or 250 Ohm, unless it is already on the other scale.
// Codes other than 4, 14 and 15 change nothing.
int setChan(Program& p, int code);
int getDiff(Program& p);                      // 1 when differential

double getLimitMin(Program& p);
double getLimitMax(Program& p);
int setLimitMin(Program& p, double v);
int setLimitMax(Program& p, double v);

double getXStart(Program& p);
double getXEnd(Program& p);
int setXStart(Program& p, double x);
int setXEnd(Program& p, double x);
double getCouponStart(Program& p);
double getCouponEnd(Program& p);
int setCouponStart(Program& p, double x);
int setCouponEnd(Program& p, double x);

double getDiel(Program& p);
// k >= 0: shows k and dielK takes the value the control holds (its range is 1..20);
// k < 0: dielK takes the control's value, the control is left alone.
int setDiel(Program& p, double k);

int getFilter(Program& p);
// PANEL_FILTERWIDTH is dimmed unless the filter is on; -1 only sets the dimming.
int setFilter(Program& p, int v);
int getFilterWidth(Program& p);
// w >= 0: shows w and filterWidth takes the value the control holds (1..1000 ps);
// -1: filterWidth takes the control's value, written back to the control.
int setFilterWidth(Program& p, int w);

int getExtCal(Program& p);                    // 1 when external calibration is selected

int getLED(Program& p);                       // the busy indicator
int setLED(Program& p, int v);
int getSnap(Program& p);
int setSnap(Program& p, int v);

}  // namespace kelvaro
