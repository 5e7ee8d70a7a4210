#include "program/stopwatch.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>

#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

int startTimer(Program& p)
{
    p.state.timer.stopwatchStart = p.clock.clockMillis();
    return 1;
}

int stopTimer(Program& p, std::string_view label, int show)
{
    TimerState& t = p.state.timer;
    t.stopwatchStop = p.clock.clockMillis();
    // The counter wraps like a 32-bit clock(): the difference is taken unsigned.
    const uint32_t ms = static_cast<uint32_t>(t.stopwatchStop) - static_cast<uint32_t>(t.stopwatchStart);
    t.stopwatchElapsed = static_cast<float>(ms / 1000.0);
    if (show == 1) {
        char line[384];
        const int n = std::snprintf(line, sizeof line, "%.*s: %3.3f\n",
                                    static_cast<int>(std::min<size_t>(label.size(), 256)), label.data(),
                                    static_cast<double>(t.stopwatchElapsed));
        if (n > 0) p.ui.appendText(PANEL, PANEL_MESSAGE, std::string_view(line, std::min<size_t>(n, sizeof line - 1)));
    }
    return 1;
}

}  // namespace kelvaro
