// The operator's settings: one getter and (mostly) one setter each. Settings live in the main
// panel's controls and menu check marks; where the acquisition reads a value directly, the
// setter keeps the program-wide copy in step. Setters return 1.
//
// Positions (window and coupon) are stored absolute and shown relative to the probe-end zero:
// a setter takes the absolute value and shows value - xZero; the getter returns the shown value.
//
// Each takes what it touches: the panel's controls (the UI model) and, where the acquisition
// keeps a copy, the settings; only the two that redraw the graph take the program.
#pragma once

#include <string>

#include "measure/reading.h"   // the channel codes

namespace kelvaro {

class UiModel;
struct MenuItemDef;
struct Program;
struct SettingsFieldRanges;
struct SettingsState;

int getAcqNum(const UiModel& ui);
int setAcqNum(UiModel& ui, int n);
int getAutoAcq(const UiModel& ui);
int setAutoAcq(UiModel& ui, int v);           // -1: nothing changes

// 0 dark background, 1 light.
int getBg(const UiModel& ui);
// Applies the colour scheme of mode 0 or 1 (other values change no colour), then redraws the
// mask and axes keeping the live trace.
int setBg(Program& p, int mode);

// 4, 14 or 15 from the channel check marks; -1 when none is checked.
int checkedChannel(const UiModel& ui);
// Checks the channel's menu item. Between single-ended and differential the limits are halved
// or doubled and the y axis goes to 150 or 250 Ohm, unless it is already on the other scale.
// Codes other than 4, 14 and 15 change nothing.
int setChan(Program& p, int code);
int getDiff(const UiModel& ui);
// The name of the second single-ended channel's menu item (a two-channel model's is its line).
void nameSecondChannel(UiModel& ui, const char* name);                      // 1 when differential

double getLimitMin(const UiModel& ui);
double getLimitMax(const UiModel& ui);
int setLimitMin(UiModel& ui, double v);
int setLimitMax(UiModel& ui, double v);

double getXStart(const UiModel& ui);
double getXEnd(const UiModel& ui);
int setXStart(UiModel& ui, SettingsState& settings, double x);
int setXEnd(UiModel& ui, SettingsState& settings, double x);
double getCouponStart(const UiModel& ui);
double getCouponEnd(const UiModel& ui);
int setCouponStart(UiModel& ui, SettingsState& settings, double x);
int setCouponEnd(UiModel& ui, SettingsState& settings, double x);

double getDiel(const UiModel& ui);
// k >= 0: shows k and dielK takes the value the control holds (its range is 1..20);
// k < 0: dielK takes the control's value, the control is left alone.
int setDiel(UiModel& ui, SettingsState& settings, double k);

int getFilter(const UiModel& ui);
// PANEL_FILTERWIDTH is dimmed unless the filter is on; -1 only sets the dimming.
int setFilter(UiModel& ui, int v);
int getFilterWidth(const UiModel& ui);
// w >= 0: shows w and filterWidth takes the value the control holds (1..1000 ps);
// -1: filterWidth takes the control's value, written back to the control.
int setFilterWidth(UiModel& ui, SettingsState& settings, int w);

int getExtCal(const UiModel& ui);                    // 1 when external calibration is selected
// Checks Calibration > External (else Internal).
void checkCalibrationKind(UiModel& ui, bool external);

// The quick session's ID and the serial scanned, as the main panel shows them.
std::string getSessionId(const UiModel& ui);
std::string getSerial(const UiModel& ui);
// The item picked in the main panel's coupon list (-1: none), and an item's label.
int getCouponItem(const UiModel& ui);
std::string getCouponLabel(const UiModel& ui, int item);
// The picked coupon's trace width and spacing, as the panel shows them.
double getTrace(const UiModel& ui);
double getSpace(const UiModel& ui);

// Session > Log Reading, whose key the preferences choose, and setting that key.
const MenuItemDef* logReadingItem();
void setLogKey(UiModel& ui, const std::string& key);

// The ranges of the main panel's fields that hold settings, from the panel's definition.
SettingsFieldRanges settingsFieldRanges();

int getLED(const UiModel& ui);                       // the busy indicator
int setLED(UiModel& ui, int v);
int getSnap(const UiModel& ui);
int setSnap(UiModel& ui, int v);

}  // namespace kelvaro
