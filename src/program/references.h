// The two references on the length axis: the probe-end zero, from which every length on the
// panel is counted, and the coupon end. Both can be found on the waveform as the first place
// where the reflection of an open end rises to 0.6.
#pragma once

#include <optional>


namespace kelvaro {

class UiModel;
struct Program;
struct SettingsState;

// The fields whose positions are shown from the probe-end zero take values down to minimum
// (minus the zero: a position before the probe's end).
void setZeroReferencedMinimum(UiModel& ui, double minimum);

// Acquires one record in reflection-coefficient units on the absolute axis (the live plot is
// not redrawn) and returns the absolute position of the first of samples 0..1022 at or above
// 0.6; 0.0 when there is none. The zero and the units are restored afterwards.
double findOpen(Program& p);

// value < 0: after the operator confirms, the zero becomes the probe end findOpen finds and the
// log says where (when none is found the zero stays and the log says so: message 2251); value
// >= 0: the zero becomes value. A zero above 0 moves the coupon window to start there with its
// length kept. The window and coupon fields are shown again relative to the new zero,
// tinted while a zero is set; the cursors keep their samples. Declining changes nothing.
// Returns 1.
int setZero(Program& p, double value);

// value < 0: after the operator confirms, the coupon end becomes the position findOpen finds and
// the log says where, as the field shows it; when none is found past the coupon start the end
// stays and the log says so (message 2252).
// value >= 0: the coupon end returns to the model's default, or to the coupon's minimum length
// past its start when the default lies before that. Returns 1.
int setCouponOpen(Program& p, double value);

// Tints the window and coupon fields while a zero is set, white otherwise.
void showZeroHighlight(UiModel& ui, const SettingsState& settings);

}  // namespace kelvaro
