/*
 * Holds the program's one link to the statistics window and passes change notices on while a
 * window is set.
 */
#include "program/statistics.h"

#include "program/display.h"
#include "program/program.h"

namespace kelvaro {

void statisticsChanged(Program& p)
{
    if (p.statisticsView) p.statisticsView->readingsChanged();
}

void setStatisticsView(Program& p, StatisticsView* view)
{
    p.statisticsView = view;
    showStatisticsAvailable(p.ui, view != nullptr);
}

}  // namespace kelvaro
