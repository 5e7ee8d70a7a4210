// One road to a session's statistics: the readings come from a source (the results store, or a
// session log the store does not hold) and one function makes the classes of them, so that the
// statistics window, STAT?, kelvaro-results and both reports give the same figures for the same
// readings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session/results.h"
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

// The results store's readings as the program reads them: once the writer has handed on what it
// holds; none (with the reason) without a store, or while records wait for a busy one.
class ResultsReadings final : public ReadingSource {
public:
    explicit ResultsReadings(Results& results) : results_(results) {}
    std::optional<std::vector<StatSample>> samples(const ReadingFilter& filter, std::string* error) override;

private:
    Results& results_;
};

// Statistics by class of what the filter takes from the results store, of one coupon label when
// given (sessionStatistics over ResultsReadings); nothing (with *error) when there is no store
// or it could not be read.
std::optional<std::vector<ClassStats>> storedStatistics(Results& results, const ReadingFilter& filter,
                                                        const std::string& label, std::string* error);

// The filter that takes the running session's readings (the last session's when none runs);
// nothing when no session was stored this run.
std::optional<ReadingFilter> sessionFilter(const Results& results);

// The filter that takes the running (else the last) session's lot: every board logged under its
// Session ID; a quick session's own readings. Nothing when no session was stored this run.
std::optional<ReadingFilter> lotFilter(const Results& results);
// The lot lotFilter takes: the Session ID of a defined session, the ID of a quick one (the folder
// of its log, logPath); empty when no session was stored this run.
std::string lotName(const Results& results, const std::string& logPath);

}  // namespace kelvaro
