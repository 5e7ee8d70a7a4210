/*
 * Copies a logged reading field by field into a statistics sample, and builds the run rules'
 * legend by walking their flag bits.
 */
#include "files/report_statistics.h"

#include "files/session_log.h"
#include "stats/control_chart.h"

namespace kelvaro {

StatSample reportSample(const ReportReading& r, bool defined)
{
    StatSample s;
    if (defined) {
        // The log writes a space after each text inside its quotes.
        s.label = r.coupon;
        while (!s.label.empty() && s.label.back() == ' ') s.label.pop_back();
    }
    s.nominal = r.zSpec;
    s.lower = r.lower;
    s.upper = r.upper;
    // Any isDiff other than 1 counts as not differential.
    s.differential = r.isDiff == 1;
    s.value = r.zReading;
    setSampleVerdict(s, r.verdict);
    return s;
}

std::vector<std::string> runRuleLines()
{
    std::vector<std::string> lines;
    // Each rule is one bit, so i = 2 asks for rule value 4; the rules must fill the lowest
    // kRuleCount bits without gaps.
    for (unsigned i = 0; i < kRuleCount; ++i) lines.push_back(runRuleText(static_cast<RunRule>(1u << i)));
    return lines;
}

}  // namespace kelvaro
