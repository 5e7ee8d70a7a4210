#include "program/statistics.h"

#include <filesystem>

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

std::optional<ReadingFilter> lotFilter(const Program& p)
{
    if (p.results.sessionUuid.empty()) return std::nullopt;
    ReadingFilter f;
    if (p.results.sessionLot.empty()) f.sessionUuid = p.results.sessionUuid;
    else f.sessionId = p.results.sessionLot;
    return f;
}

std::string lotName(Program& p)
{
    if (p.results.sessionUuid.empty()) return {};
    if (!p.results.sessionLot.empty()) return p.results.sessionLot;
    // A quick session's ID is its folder: "sessions/<ID>/_log.csv".
    return std::filesystem::path(p.state.session.logPath).parent_path().filename().string();
}

std::optional<std::vector<StatSample>> ProgramReadings::samples(const ReadingFilter& filter, std::string* error)
{
    if (!p_.results.store) {
        if (error) *error = "the results store is not open";
        return std::nullopt;
    }
    // The latest records first: the writer may still hold some. Waiting for a store another
    // program holds locked, the figures would leave them out.
    settleStore(p_, kStoreReadWait);
    if (const size_t n = recordsWaiting(p_)) {
        if (error)
            *error = std::to_string(n) + (n == 1 ? " record waits" : " records wait") + " to be stored: " +
                     p_.results.store->path().filename().string() + " is busy (another program holds it)";
        return std::nullopt;
    }
    return StoreReadings(*p_.results.store).samples(filter, error);
}

std::optional<std::vector<ClassStats>> storedStatistics(Program& p, const ReadingFilter& filter,
                                                        const std::string& label, std::string* error)
{
    ProgramReadings readings(p);
    return sessionStatistics(readings, filter, label, error);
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
