// The audit trail: every change, during a session, of what a reading depends on (the limits, the
// plot window, the coupon's start and end, the zero, the dielectric, averaging, the filter, the
// channel, the decision rule, the calibration chosen, and a settings file loaded) becomes a record in the results store: its time, the operator, what changed, the old
// and the new value, the session's id. Records are only ever added; none is made outside a
// session. The changes are found by comparing those values with what they were after the last
// action (the window's and the remote commands' actions all end in the UI model's after-action
// hook), so every road to a change is seen, and a change that leaves a value as it was is none.
// A coupon picked in a defined session sets the limits and channel its definition holds: that is
// the session's definition at work (the log names the coupon of each reading), not a change.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvaro {

struct Program;

// What readings depend on now, as (what, value) in a fixed order, each value as text.
std::vector<std::pair<std::string, std::string>> auditedValues(const Program& p);
// The coupon picked in a defined session; empty otherwise.
std::string pickedCoupon(const Program& p);

// GUI thread, after each action: in a session, records what changed since the last look; a
// session just started (or another one) is looked at first, without records; outside a session
// nothing is kept. The number of records made.
int auditChanges(Program& p);

// GUI thread: a record of an event that is itself a change (a settings file loaded), in a
// session; nothing outside one.
void auditEvent(Program& p, const std::string& what, const std::string& oldValue, const std::string& newValue);

}  // namespace kelvaro
