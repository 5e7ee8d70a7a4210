// Logging sessions: starting a quick or a full session, cancelling the session panel, and
// closing a session. A session lives under the working directory in "sessions/<ID>": its log,
// "<board ID>_log.csv", its "readings" directory and its report.
#pragma once

#include <optional>
#include <string>

namespace kelvaro {

class UiModel;
struct Program;
struct SessionState;

// A start that fails leaves the paths of the last session (REPORT opens its report) and none of
// the directories it made.

// Starts a session named after the date and time. 1 started; -1 the readings directory could
// not be made (2051); -2 the log not created (2052); -3 its header not written (2053); -4 the
// log not closed (2054).
int startQuickSession(Program& p);

// Starts the full session the session panel defines. 1 started; -1..-3 the definition checks
// failed; -4 the log not created (2074); -5 its header not written (2075); -6 the log not
// closed (2076); -7 a log of the same session and board exists (2077); -8 a text cannot be
// used for the session's files or log (2078).
int startSession(Program& p);

// Empties and hides the session panel; no session changes. Returns 1.
int cancelSession(Program& p);

// Closes the running session: with readings the report is made, without any the empty log and
// (when nothing else is in it) its directory are removed. 1 closed; -1 / -2 closed, but its
// report could not be written / its log did not open for it (as saveReport); -3 no session
// (2093).
int closeSession(Program& p);

// Why a Board ID cannot start the next board of the running defined session: a text that
// cannot name its files (2078) or a log of that session and board already there (2077).
struct BoardRefusal {
    int code;
    std::string text;
};

// Asks for the next board's ID ("Next Board") until one is accepted; a refused one is named in
// the message log and in the next question. Nothing when the operator cancels or answers with
// nothing.
std::optional<std::string> askNextBoard(Program& p);

// NEXT BOARD: closes the running defined session as END SESSION does (its report written) and
// starts the same definitions under boardId. A start that fails shows the session panel with
// the definitions and the reason, as FULL LOG would. Returns startSession's result; -9 no
// defined session running (nothing changes).
int nextBoard(Program& p, const std::string& boardId);
// A new session holds no readings yet: the counts and the serials logged go back to none.
void clearReadings(SessionState& s);
// What the session holds: "12 readings logged, 2 failed." or "No readings logged."; with
// readings voided, the three apart: "5 readings logged: 2 PASS, 2 FAIL, 1 VOID."
std::string sessionTally(const SessionState& s);
// A quick session's list of what it logged: the serial just logged first, with its verdict,
// and the count.
void listLoggedSerial(UiModel& ui, const SessionState& s, const std::string& serial, const std::string& verdict);
// Asks the operator before END SESSION closes the running session, naming it and what it
// holds; true to close (also with no session, which the close itself reports).
bool confirmEndSession(Program& p);
// Asks before Reset Defaults, which closes a running session first, the same way; true to go
// on (always, with no session).
bool confirmResetDuringSession(Program& p);

}  // namespace kelvaro
