// Who measures: the operator's badge in the main panel's "Operator" field, scanned (a
// keyboard-wedge scanner types it and Enter) or typed, checked as the Serial / ID is, kept in
// the preferences between runs and given to every reading logged. Asked for at a run's first
// LOG when empty; with the preference operator_required on, LOG is refused without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "program/log_request.h"

namespace kelvaro {

struct Program;

// Why a badge cannot be taken (message 2124), and the hint the emptied field shows.
std::optional<SerialRefusal> badgeRefusal(std::string_view badge);

// The badge as the field shows it at start: the one the preferences keep.
void showOperator(Program& p);

// GUI thread: makes `badge` (blanks around it dropped) the operator's, shows it and keeps it in
// the preferences when it changed. A badge refused leaves none in force: the field is emptied
// and says why, and the refusal is returned.
std::optional<SerialRefusal> setOperator(Program& p, std::string_view badge);

// GUI thread, the field committed (a scan's Enter, an edit left): setOperator with its text.
// 1 taken; -1 refused (said in the message log, with the desktop's bell).
int commitOperator(Program& p);

// GUI thread, LOG pressed: with no operator given, the first LOG of the run asks for one (not
// when a remote command stands in for the operator). 1 to go on; -10 refused (message 2125):
// none given while the preference requires one.
int operatorForLog(Program& p);

// LOG refused for want of an operator: says so (2125), puts the focus in the field; -10.
int refuseWithoutOperator(Program& p);

}  // namespace kelvaro
