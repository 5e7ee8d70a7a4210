// Hands free: the probe is the trigger. While it is on the tick acquires back to back, and a
// reading logs by itself, through LOG's own path, once the probe has settled on a coupon; once
// per touch (see measure/hands_free.h). A quick session's touch waits for a scanned serial.
#pragma once

namespace kelvaro {

struct Program;

// GUI thread: switches hands free on or off (the Session menu's item, CONF:HANDS, the
// preference at start). Either way the touch starts afresh and a reading waiting to be logged
// is dropped, unlogged.
void setHandsFree(Program& p, bool on);
bool handsFreeOn(const Program& p);

// The tick: whether it acquires now (hands free on, no settled reading waiting), and after its
// acquisition the touch fed with the reading; a reading that settled then waits for the GUI
// thread, else the next tick is asked for at once.
bool handsFreeAcquires(const Program& p);
void handsFreeAfterAcquisition(Program& p);

// GUI thread, while it is free: logs the reading that settled as LOG does, then what LOG does
// next (the next coupon, NEXT BOARD's question); a tone, two for a FAIL. The result of logData,
// 0 when none waited.
int serveHandsFree(Program& p);
bool handsFreeLogWaits(const Program& p);

// GUI thread, Enter in a quick session's serial while hands free is on: the serial arms the
// next touch; one that cannot be logged is refused as LOG refuses it (-6).
int armHandsFree(Program& p);

}  // namespace kelvaro
