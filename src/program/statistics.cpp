#include "program/statistics.h"

#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro {

std::optional<ReadingFilter> sessionFilter(const Program& p)
{
    if (p.results.sessionUuid.empty()) return std::nullopt;
    ReadingFilter f;
    f.sessionUuid = p.results.sessionUuid;
    return f;
}

std::optional<std::vector<ClassStats>> storedStatistics(Program& p, const ReadingFilter& filter,
                                                        const std::string& label, std::string* error)
{
    if (!p.results.store) {
        if (error) *error = "the results store is not open";
        return std::nullopt;
    }
    ReadingFilter f = filter;
    if (!label.empty()) f.coupon = label;
    const std::optional<std::vector<StatSample>> samples = p.results.store->statSamples(f, error);
    if (!samples) return std::nullopt;
    return statisticsByClass(*samples, label);
}

void statisticsChanged(Program& p)
{
    if (p.statisticsView) p.statisticsView->readingsChanged();
}

void setStatisticsView(Program& p, StatisticsView* view)
{
    p.statisticsView = view;
    p.ui.setMenuDimmed(MENUBAR_PLOT_STATISTICS, view == nullptr);
}

}  // namespace kelvaro
