// The panel's defaults for the model found: filter rise time, window and coupon positions.
#pragma once

namespace kelvaro {

class UiModel;
struct SettingsState;

// The per-model defaults of a model with this many channels: filter rise time, window and
// coupon positions (copied into the panel), the two-channel model's minimum coupon width and
// CH2 menu label. Returns 1.
int scaleRiseTime(UiModel& ui, SettingsState& settings, int channels);

}  // namespace kelvaro
