/*
 * Times an operation between a start and a stop on the caller's clock, and logs the elapsed
 * seconds on request.
 */
#include "program/stopwatch.h"

#include <algorithm>
#include <cstdio>

#include "base/clock.h"
#include "base/stopwatch.h"
#include "program/messages.h"

namespace kelvaro {

int startTimer(Stopwatch& watch, Clock& clock)
{
    watch.start(clock.clockMillis());
    return 1;
}

int stopTimer(Stopwatch& watch, Clock& clock, UiModel& ui, std::string_view label, int show)
{
    const float elapsed = watch.stop(clock.clockMillis());
    if (show == 1) {
        char line[384];
        const int n = std::snprintf(line, sizeof line, "%.*s: %3.3f\n",
                                    static_cast<int>(std::min<size_t>(label.size(), 256)), label.data(),
                                    static_cast<double>(elapsed));
        // snprintf returns the length it wanted, not what it wrote, so the view is capped at the
        // buffer's 383 characters.
        if (n > 0) appendToMessageLog(ui, std::string_view(line, std::min<size_t>(n, sizeof line - 1)));
    }
    return 1;
}

}  // namespace kelvaro
