// The session panel: the definition of a full session, typed in or loaded from a definitions
// file, the checks made when such a session starts, and applying a picked coupon's definition
// to the live limits, channel and geometry.
#pragma once

#include <optional>
#include <string>

namespace kelvaro {

class UiModel;
struct Program;
struct SessionState;

// Shows the session panel as it stands, over the dimmed main panel. Returns 1.
int showSession(Program& p);

// Loads a definitions file chosen by the operator into the definition and the panel.
// 1 loaded; -1 cancelled or not opened (2031); -2 not closed (2032); -3 invalid (2033).
int defineSession(Program& p);

// Writes the definition in memory into the panel: its texts, and the rows of its defined
// coupons, the others emptied and hidden; the error line cleared.
void showDefinition(Program& p);

// Saves the definition the panel holds as a definitions file chosen by the operator, which
// loads back as the same definition; written whole or not at all. 1 saved; -1 cancelled;
// -2 the panel's definition cannot make such a file (2035, why); -3 not written (2034).
int saveDefinitions(Program& p);

// Empties the panel and shows every row; the definition in memory stays. Returns 1.
int resetSessionPanel(Program& p);

// Reads every field of the panel into the definition. Returns why a text is longer than its
// field allows, or nothing.
std::optional<std::string> readSessionPanel(Program& p);

// The checks before a full session starts, on the definition just read: 1 pass; -1 no session
// ID (2071); -2 coupon 1 undefined (2072); -3 a defined coupon without spec or tolerance (2073).
int checkSessionDefinition(Program& p);

// Why a text of the definition cannot be used (an ID that cannot name the session's files, a
// text that would break the log's lines), or nothing.
std::optional<std::string> sessionTextProblem(Program& p);

// Applies the coupon picked in the main panel's coupon list: its check marks, the channel of
// its mode, then its limits, trace and space; the mask redrawn and the record judged. With no
// coupon picked, 90..110 Ohm differential. Returns 1.
int loadCoupon(Program& p);

// Shows in the coupon list which coupons a LOG has marked, and beside each its last verdict
// ("PASS", "FAIL"). Only a LOG marks a coupon.
void showCouponMarks(Program& p);

// In a defined session, picks the coupon after the one picked, wrapping round, as the
// operator's pick in the list would (the list's callback applies it); unloggedOnly passes over
// the coupons already logged. 1 picked; 0 none to pick (no defined session, or every other
// coupon logged): the pick stays.
int pickNextCoupon(Program& p, bool unloggedOnly);

// Picks the coupon's item in the main panel's coupon list as the operator would (the coupon
// applied, its channel calibrated), unless it is picked already.
void pickCoupon(UiModel& ui, const SessionState& s, int coupon);

}  // namespace kelvaro
