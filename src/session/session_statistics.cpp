/*
 * Computes per-class statistics from samples that come from a session log or from the results
 * store, behind one source interface. sessionStatistics narrows the filter, asks the source and
 * groups what it gets. The store path waits for queued records first and refuses to answer while
 * some are missing. The filter helpers choose the running session or its whole lot.
 */
#include "session/session_statistics.h"

#include <filesystem>
#include <utility>

#include "files/session_report.h"
#include "store/results_store.h"

namespace kelvaro {

std::optional<std::vector<ClassStats>> sessionStatistics(ReadingSource& source, const ReadingFilter& filter,
                                                         const std::string& label, std::string* error)
{
    ReadingFilter f = filter;
    // A label replaces the filter's coupon; an empty one leaves the caller's choice in force.
    if (!label.empty()) f.coupon = label;
    const std::optional<std::vector<StatSample>> samples = source.samples(f, error);
    if (!samples) return std::nullopt;
    return statisticsByClass(*samples, label);
}

std::optional<std::vector<StatSample>> StoreReadings::samples(const ReadingFilter& filter, std::string* error)
{
    return store_.statSamples(filter, error);
}

std::optional<std::vector<StatSample>> LogReadings::samples(const ReadingFilter& filter, std::string* error)
{
    std::string why;
    std::optional<std::vector<StatSample>> all = logSamples(logPath_, &why);
    if (!all) {
        if (error) *error = "the log " + logPath_ + " does not open" + why;
        return std::nullopt;
    }
    // Of the filter, only the coupon is applied to a log; without one every sample is returned.
    if (filter.coupon.empty()) return all;
    std::vector<StatSample> taken;
    for (StatSample& s : *all)
        if (s.label == filter.coupon) taken.push_back(std::move(s));
    return taken;
}

std::optional<std::vector<StatSample>> ResultsReadings::samples(const ReadingFilter& filter, std::string* error)
{
    if (!results_.store) {
        if (error) *error = "the results store is not open";
        return std::nullopt;
    }
    // The latest records first: the writer may still hold some. Waiting for a store another
    // program holds locked, the figures would leave them out.
    settleStore(results_, kStoreReadWait);
    // The count decides, not the result of the wait. With 2 records left the error begins "2
    // records wait to be stored", and no figures are given rather than incomplete ones.
    if (const size_t n = recordsWaiting(results_)) {
        if (error)
            *error = std::to_string(n) + (n == 1 ? " record waits" : " records wait") + " to be stored: " +
                     results_.store->path().filename().string() + " is busy (another program holds it)";
        return std::nullopt;
    }
    return StoreReadings(*results_.store).samples(filter, error);
}

std::optional<std::vector<ClassStats>> storedStatistics(Results& results, const ReadingFilter& filter,
                                                        const std::string& label, std::string* error)
{
    ResultsReadings readings(results);
    return sessionStatistics(readings, filter, label, error);
}

std::optional<ReadingFilter> sessionFilter(const Results& results)
{
    if (results.sessionUuid.empty()) return std::nullopt;
    ReadingFilter f;
    f.sessionUuid = results.sessionUuid;
    return f;
}

std::optional<ReadingFilter> lotFilter(const Results& results)
{
    if (results.sessionUuid.empty()) return std::nullopt;
    ReadingFilter f;
    // Without a lot the filter falls back to the one session; with a lot it takes in every session
    // stored under that ID.
    if (results.sessionLot.empty()) f.sessionUuid = results.sessionUuid;
    else f.sessionId = results.sessionLot;
    return f;
}

std::string lotName(const Results& results, const std::string& logPath)
{
    if (results.sessionUuid.empty()) return {};
    // For example, "a/b/log.txt" gives "b"; a bare file name gives an empty string.
    if (!results.sessionLot.empty()) return results.sessionLot;
    // A quick session's ID is its folder.
    return std::filesystem::path(logPath).parent_path().filename().string();
}

}  // namespace kelvaro
