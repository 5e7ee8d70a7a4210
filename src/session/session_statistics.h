// One road to a session's statistics: the readings come from a source (the results store, or a
// session log the store does not hold) and one function makes the classes of them, so that the
// statistics window, STAT?, kelvaro-results and both reports give the same figures for the same
// readings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stats/class_stats.h"
#include "store/records.h"

namespace kelvaro {

class ResultsStore;

// Where readings come from for their statistics.
class ReadingSource {
public:
    virtual ~ReadingSource() = default;
    // The samples of the readings the filter takes, voided ones left out, in time order;
    // nothing (with *error) when they cannot be read.
    virtual std::optional<std::vector<StatSample>> samples(const ReadingFilter& filter, std::string* error) = 0;
};

// The statistics by coupon class of what the filter takes from the source, of one coupon label
// when given.
std::optional<std::vector<ClassStats>> sessionStatistics(ReadingSource& source, const ReadingFilter& filter,
                                                         const std::string& label, std::string* error);

// The results store's readings.
class StoreReadings final : public ReadingSource {
public:
    explicit StoreReadings(ResultsStore& store) : store_(store) {}
    std::optional<std::vector<StatSample>> samples(const ReadingFilter& filter, std::string* error) override;

private:
    ResultsStore& store_;
};

// A session log's readings, read as the reports read them; the filter's coupon label only is
// taken (a log is one session).
class LogReadings final : public ReadingSource {
public:
    explicit LogReadings(std::string logPath) : logPath_(std::move(logPath)) {}
    std::optional<std::vector<StatSample>> samples(const ReadingFilter& filter, std::string* error) override;

private:
    std::string logPath_;
};

}  // namespace kelvaro
