// The statistics window, which the Qt view provides and the program tells of each change. What
// it shows comes from the results store's readings (session/session_statistics.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stats/class_stats.h"
#include "session/session_statistics.h"
#include "store/records.h"

namespace kelvaro {

struct Program;

// The statistics window as the program drives it.
class StatisticsView {
public:
    virtual ~StatisticsView() = default;
    // Display > Statistics: shows the window beside the main one (raises it when it is up).
    virtual void open() = 0;
    // A session started, or a reading was stored or voided: the window, when up, reads again.
    // May be called from any thread.
    virtual void readingsChanged() = 0;
};

// Tells the statistics window, when there is one, that the readings changed.
void statisticsChanged(Program& p);

// Sets the statistics window (none: nullptr) and dims Display > Statistics without one. The
// panels must be loaded. The tick calls the window: set it before the timer starts, and clear
// it after the timer stopped, before the window goes.
void setStatisticsView(Program& p, StatisticsView* view);

}  // namespace kelvaro
