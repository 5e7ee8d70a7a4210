#include "program/stopwatch.h"

#include <algorithm>
#include <cstdio>

#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

int startTimer(Program& p)
{
    p.state.timer.stopwatch.start(p.clock.clockMillis());
    return 1;
}

int stopTimer(Program& p, std::string_view label, int show)
{
    const float elapsed = p.state.timer.stopwatch.stop(p.clock.clockMillis());
    if (show == 1) {
        char line[384];
        const int n = std::snprintf(line, sizeof line, "%.*s: %3.3f\n",
                                    static_cast<int>(std::min<size_t>(label.size(), 256)), label.data(),
                                    static_cast<double>(elapsed));
        if (n > 0) p.ui.appendText(PANEL, PANEL_MESSAGE, std::string_view(line, std::min<size_t>(n, sizeof line - 1)));
    }
    return 1;
}

}  // namespace kelvaro
