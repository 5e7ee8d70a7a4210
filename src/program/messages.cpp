/*
 * Turns a code and a text into one line for the panel the target names, keeping the code and the
 * unformatted text while messages are captured.
 */
#include "program/messages.h"

#include <algorithm>

#include "base/message_text.h"
#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

int writeMessage(Program& p, int code, std::string_view text, int target)
{
    char buf[kMessageBuffer];
    const std::string_view line = formatMessage(buf, code, text);
    // The GUI thread's own: the tick never reads the capture.
    if (target != kMessageSilent && p.desktop.onGuiThread() && p.capturedMessages)
        p.capturedMessages->push_back({code, std::string(text)});
    // The session panel's line loses its leading "> "; min keeps the offset inside a shorter line,
    // where substr would throw.
    if (target == kMessageLog) p.ui.appendText(PANEL, PANEL_MESSAGE, line);
    else if (target == kMessageSession) p.ui.setText(SESSION, SESSION_ERROR, line.substr(std::min<size_t>(2, line.size())));
    return 1;
}

void appendToMessageLog(UiModel& ui, std::string_view line) { ui.appendText(PANEL, PANEL_MESSAGE, line); }

}  // namespace kelvaro
