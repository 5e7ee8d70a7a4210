// The operator's actions: binds the panel's and menu bar's callbacks to the operations, each
// kept apart from the timer tick and followed by the request that makes the next tick
// recalibrate or acquire.
#pragma once

namespace kelvaro {

struct Program;

// Binds every callback of the panels and the menu bar.
void registerCallbacks(Program& p);

}  // namespace kelvaro
