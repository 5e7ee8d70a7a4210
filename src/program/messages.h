// The on-screen message log through which operations report success and failure.
#pragma once

#include <string_view>

namespace kelvaro {

class UiModel;
struct Program;

// Where a message goes: the main panel's log, or the session panel's error line.
enum MessageTarget { kMessageSilent = -1, kMessageLog = 0, kMessageSession = 1 };

// Formats one line, "> text\n" for code 0 and "> ERROR #code: text\n" otherwise, in a
// 384-byte buffer: a longer line is cut (on a character boundary) and still ends in a newline.
// Target 0 appends it to PANEL_MESSAGE; target 1 shows it without the leading "> " in
// SESSION_ERROR, replacing what was there; any other target writes nothing. Written on the GUI
// thread while the program captures messages, it is also kept there. Returns 1.
int writeMessage(Program& p, int code, std::string_view text, int target);

// Appends a line, as it is, to the main panel's message log (any thread).
void appendToMessageLog(UiModel& ui, std::string_view line);

}  // namespace kelvaro
