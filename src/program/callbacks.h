// The operator's actions: binds the panel's and menu bar's callbacks to the operations, each
// kept apart from the timer tick and followed by the request that makes the next tick
// recalibrate or acquire.
#pragma once

namespace kelvaro {

struct Program;

// Binds every callback of the panels and the menu bar.
void registerCallbacks(Program& p);

// The requests a callback posts for the next tick.
void acquireRequest(Program& p);       // only with automatic acquisition off
// A setting a reading depends on has changed: readings from before no longer count for LOG.
void settingsChangedRequest(Program& p);   // then as acquireRequest
void channelRequest(Program& p);       // a changed channel: silent recalibration, then one acquisition
void calibrationRequest(Program& p);   // a changed calibration: reported recalibration, then one acquisition

}  // namespace kelvaro
