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
void channelRequest(Program& p);       // silent recalibration, then one acquisition
void calibrationRequest(Program& p);   // reported recalibration, then one acquisition

}  // namespace kelvaro
