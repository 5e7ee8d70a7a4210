#include "program/messages.h"

#include <algorithm>
#include <cstdio>

#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr size_t kMessageBuffer = 384;

// The line as it goes into the log, in buf; its length.
size_t formatMessage(char (&buf)[kMessageBuffer], int code, std::string_view text)
{
    const int len = static_cast<int>(std::min<size_t>(text.size(), kMessageBuffer));
    const int n = code == 0 ? std::snprintf(buf, sizeof buf, "> %.*s\n", len, text.data())
                            : std::snprintf(buf, sizeof buf, "> ERROR #%d: %.*s\n", code, len, text.data());
    if (n < 0) return 0;
    if (static_cast<size_t>(n) < sizeof buf) return static_cast<size_t>(n);
    // Cut: the newline takes the last place, moved back so no character is left half.
    size_t cut = sizeof buf - 2;
    while (cut > 0 && (static_cast<unsigned char>(buf[cut]) & 0xC0) == 0x80) --cut;
    buf[cut] = '\n';
    buf[cut + 1] = '\0';
    return cut + 1;
}

}  // namespace

int writeMessage(Program& p, int code, std::string_view text, int target)
{
    char buf[kMessageBuffer];
    const std::string_view line(buf, formatMessage(buf, code, text));
    // The GUI thread's own: the tick never reads the capture.
    if (target != kMessageSilent && p.desktop.onGuiThread() && p.capturedMessages)
        p.capturedMessages->push_back({code, std::string(text)});
    if (target == kMessageLog) p.ui.appendText(PANEL, PANEL_MESSAGE, line);
    else if (target == kMessageSession) p.ui.setText(SESSION, SESSION_ERROR, line.substr(std::min<size_t>(2, line.size())));
    return 1;
}

}  // namespace kelvaro
