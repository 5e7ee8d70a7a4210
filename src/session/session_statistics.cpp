#include "session/session_statistics.h"

#include <utility>

#include "files/session_report.h"
#include "store/results_store.h"

namespace kelvaro {

std::optional<std::vector<ClassStats>> sessionStatistics(ReadingSource& source, const ReadingFilter& filter,
                                                         const std::string& label, std::string* error)
{
    ReadingFilter f = filter;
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
    if (filter.coupon.empty()) return all;
    std::vector<StatSample> taken;
    for (StatSample& s : *all)
        if (s.label == filter.coupon) taken.push_back(std::move(s));
    return taken;
}

}  // namespace kelvaro
