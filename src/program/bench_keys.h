// The bench's keys: menu items with function keys that press the panel's buttons, so a
// footswitch (which sends a key) or the keyboard drives a session without the pointer.
#pragma once

namespace kelvaro {

struct Program;

// Binds the handlers of the Session menu and of the controls beyond the original panels.
void registerBenchKeys(Program& p);

}  // namespace kelvaro
