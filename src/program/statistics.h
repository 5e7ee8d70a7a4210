// Statistics across readings as the program offers them: by coupon class, of the running session
// (the last one this run when none runs) or of what a filter takes, from the results store; and
// the statistics window, which the Qt view provides and the program tells of each change.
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

// The filter that takes the running session's readings (the last session's when none runs);
// nothing when no session was stored this run.
std::optional<ReadingFilter> sessionFilter(const Program& p);

// The filter that takes the running (else the last) session's lot: every board logged under its
// Session ID; a quick session's own readings. Nothing when no session was stored this run.
std::optional<ReadingFilter> lotFilter(const Program& p);
// The lot lotFilter takes: the Session ID of a defined session, the ID of a quick one; empty
// when no session was stored this run.
std::string lotName(Program& p);

// The results store's readings as the program reads them: once the writer has handed on what it
// holds; none (with the reason) without a store, or while records wait for a busy one.
class ProgramReadings final : public ReadingSource {
public:
    explicit ProgramReadings(Program& p) : p_(p) {}
    std::optional<std::vector<StatSample>> samples(const ReadingFilter& filter, std::string* error) override;

private:
    Program& p_;
};

// Statistics by class of what the filter takes from the program's readings, of one coupon label
// when given (sessionStatistics over ProgramReadings); nothing (with *error) when there is no
// store or it could not be read.
std::optional<std::vector<ClassStats>> storedStatistics(Program& p, const ReadingFilter& filter,
                                                        const std::string& label, std::string* error);

// Tells the statistics window, when there is one, that the readings changed.
void statisticsChanged(Program& p);

// Sets the statistics window (none: nullptr) and dims Display > Statistics without one. The
// panels must be loaded. The tick calls the window: set it before the timer starts, and clear
// it after the timer stopped, before the window goes.
void setStatisticsView(Program& p, StatisticsView* view);

}  // namespace kelvaro
