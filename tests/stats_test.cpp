// Statistics across readings: the mean and deviation against certified reference values, Cp,
// Cpk and the I-MR limits against a worked example, each run rule with a series that breaks it
// and one that just does not, and figures a series is too short for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "stats/class_stats.h"
#include "stats/control_chart.h"
#include "stats/series_stats.h"
#include "stats/stats_output.h"

namespace kelvaro {
namespace {

// NIST's StRD univariate sets NumAcc1 to NumAcc4, made from their definitions: one value, then
// pairs either side of it. Certified: the mean is that first value and the sample standard
// deviation exactly the offset. NumAcc3 and 4 put eight and nine digits of offset in front of
// a 0.1 spread: a one-pass sum of squares loses every digit there.
struct Certified {
    const char* name;
    std::vector<double> values;
    double mean, sd;
    double meanTolerance, sdTolerance;   // relative
};

std::vector<double> pairsAround(double first, double low, double high, int pairs)
{
    std::vector<double> v{first};
    for (int i = 0; i < pairs; ++i) {
        v.push_back(low);
        v.push_back(high);
    }
    return v;
}

TEST(SeriesStats, MatchesCertifiedReferenceValues)
{
    const std::vector<Certified> sets = {
        {"NumAcc1", {10000001, 10000003, 10000002}, 10000002.0, 1.0, 1e-15, 1e-14},
        {"NumAcc2", pairsAround(1.2, 1.1, 1.3, 500), 1.2, 0.1, 1e-15, 1e-13},
        {"NumAcc3", pairsAround(1000000.2, 1000000.1, 1000000.3, 500), 1000000.2, 0.1, 1e-15, 1e-9},
        {"NumAcc4", pairsAround(10000000.2, 10000000.1, 10000000.3, 500), 10000000.2, 0.1, 1e-15, 1e-8},
    };
    for (const Certified& set : sets) {
        SCOPED_TRACE(set.name);
        const SeriesSummary s = summarize(set.values);
        ASSERT_EQ(s.count, static_cast<int>(set.values.size()));
        ASSERT_TRUE(s.mean && s.sd);
        EXPECT_LE(std::fabs(*s.mean - set.mean) / set.mean, set.meanTolerance) << *s.mean;
        EXPECT_LE(std::fabs(*s.sd - set.sd) / set.sd, set.sdTolerance) << *s.sd;
    }
}

TEST(SeriesStats, FiguresASeriesIsTooShortForAreAbsent)
{
    const SeriesSummary none = summarize({});
    EXPECT_EQ(none.count, 0);
    EXPECT_FALSE(none.mean || none.sd || none.minimum || none.maximum || none.range);

    const std::vector<double> one{50.25};
    const SeriesSummary single = summarize(one);
    EXPECT_EQ(single.mean, 50.25);
    EXPECT_FALSE(single.sd);
    EXPECT_EQ(single.range, 0.0);

    const ClassStats c = classStats({"L1", 50, false, 45, 55}, {50.25}, 1);
    EXPECT_FALSE(c.cp || c.cpk || c.chart.available);
    EXPECT_EQ(c.percentPass, 100.0);
    // Shown as not available, never as 0 or NaN.
    const std::vector<std::string> row = statsRow(c);
    EXPECT_EQ(row[3], "n/a");   // SD
    EXPECT_EQ(row[8], "n/a");   // Cp
    EXPECT_EQ(row[9], "n/a");   // Cpk
    EXPECT_EQ(row[12], "n/a");  // rules
    const std::string json = statsJson({c}, true);
    EXPECT_NE(json.find("\"sd\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cp\":null,\"cpk\":null,\"chart\":null"), std::string::npos) << json;
    EXPECT_EQ(json.find("nan"), std::string::npos);
    std::ostringstream csv;
    writeStatsCsv(csv, {c});
    EXPECT_NE(csv.str().find(",1,1,50.25,,50.25,50.25,0,100,,,,,,,,,\n"), std::string::npos) << csv.str();
}

// Worked by hand: 50, 52, 49, 51, 53 against 45 to 55 Ohm.
//   mean 255 / 5 = 51; deviations -1, 1, -2, 0, 2: squares 10, s = sqrt(10 / 4) = 1.58114
//   moving ranges 2, 3, 2, 2: MR-bar 9 / 4 = 2.25; sigma 2.25 / 1.128 = 1.994681
//   individuals: UCL 51 + 3 x 1.994681 = 56.984043, LCL 45.015957; MR UCL 3.267 x 2.25 = 7.35075
//   Cp  = (55 - 45) / (6 x 1.994681) = 11.28 / 13.5 = 0.835556
//   Cpk = min(55 - 51, 51 - 45) / (3 x 1.994681) = 4 x 1.128 / 6.75 = 0.668444
TEST(ClassStats, CapabilityAndLimitsOfAWorkedExample)
{
    const ClassStats c = classStats({"L1", 50, false, 45, 55}, {50, 52, 49, 51, 53}, 4);
    EXPECT_DOUBLE_EQ(*c.summary.mean, 51.0);
    EXPECT_NEAR(*c.summary.sd, 1.5811388, 1e-7);
    EXPECT_EQ(*c.summary.minimum, 49.0);
    EXPECT_EQ(*c.summary.maximum, 53.0);
    EXPECT_EQ(*c.summary.range, 4.0);
    EXPECT_DOUBLE_EQ(*c.percentPass, 80.0);
    ASSERT_TRUE(c.chart.available);
    EXPECT_DOUBLE_EQ(c.chart.mrCentre, 2.25);
    EXPECT_NEAR(c.chart.sigma, 1.994681, 1e-6);
    EXPECT_NEAR(c.chart.upper, 56.984043, 1e-6);
    EXPECT_NEAR(c.chart.lower, 45.015957, 1e-6);
    EXPECT_NEAR(c.chart.mrUpper, 7.35075, 1e-9);
    EXPECT_FALSE(c.chart.movingRanges[0]);
    EXPECT_EQ(c.chart.movingRanges[2], 3.0);
    EXPECT_NEAR(*c.cp, 0.835556, 1e-6);
    EXPECT_NEAR(*c.cpk, 0.668444, 1e-6);
    EXPECT_EQ(c.chart.broken, 0);

    const std::vector<std::string> row = statsRow(c, "Ω");
    const std::vector<std::string> expected = {"L1 50 Ω SE", "5", "51.000", "1.581", "49.000", "53.000", "4.000",
                                               "80.0", "0.84", "0.67", "45.016", "56.984", "0"};
    EXPECT_EQ(row, expected);
}

TEST(ClassStats, NoSpreadOrNoSpanGivesNoCapability)
{
    // Every value the same: sigma 0, Cp would be infinite.
    const ClassStats flat = classStats({"L1", 50, false, 45, 55}, {50, 50, 50}, 3);
    EXPECT_TRUE(flat.chart.available);
    EXPECT_FALSE(flat.cp || flat.cpk);
    EXPECT_EQ(flat.chart.broken, 0);
    // Limits that are not a span.
    EXPECT_FALSE(capabilityCp(55, 45, 1.0));
    EXPECT_FALSE(capabilityCpk(50, 50, 50, 1.0));
}

// Each rule against centre 0 and sigma 1: a series that breaks it (the point completing the
// pattern marked) and one that just does not.
TEST(RunRules, EachRuleBreaksExactlyWhereItsPatternCompletes)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<unsigned> rules;
    };
    const unsigned R1 = kRuleBeyond3Sigma, R2 = kRuleNineOneSide, R3 = kRuleSixTrend, R4 = kRuleTwoOfThree;
    const std::vector<double> nineAbove(9, 0.5);
    std::vector<double> eightAbove(8, 0.5);
    eightAbove.push_back(-0.5);
    std::vector<double> nineBelowAfterZero{0.0};
    nineBelowAfterZero.insert(nineBelowAfterZero.end(), 9, -0.5);
    const std::vector<Case> cases = {
        {"beyond 3 sigma", {0.0, 3.01, -3.01}, {0, R1, R1}},
        {"beyond 3 sigma twice on one side", {0.0, 3.01, 3.01}, {0, R1, R1 | R4}},
        {"at 3 sigma exactly", {0.0, 3.0, -3.0}, {0, 0, 0}},
        {"nine above", nineAbove, {0, 0, 0, 0, 0, 0, 0, 0, R2}},
        {"eight above, then below", eightAbove, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a point on the centre line breaks a run", nineBelowAfterZero, {0, 0, 0, 0, 0, 0, 0, 0, 0, R2}},
        {"six rising", {-0.5, -0.3, -0.1, 0.1, 0.3, 0.5}, {0, 0, 0, 0, 0, R3}},
        {"six falling, the seventh still", {0.5, 0.3, 0.1, -0.1, -0.3, -0.5, -0.7}, {0, 0, 0, 0, 0, R3, R3}},
        {"five rising, then level", {-0.5, -0.3, -0.1, 0.1, 0.3, 0.3}, {0, 0, 0, 0, 0, 0}},
        {"two of three beyond 2 sigma", {2.1, 0.0, 2.1}, {0, 0, R4}},
        {"two of four beyond 2 sigma", {2.1, 0.0, 0.0, 2.1}, {0, 0, 0, 0}},
        {"beyond 2 sigma on opposite sides", {2.1, -2.1, 0.0}, {0, 0, 0}},
        {"one at 2 sigma exactly", {2.1, 2.0, 0.0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runRules(c.values, 0.0, 1.0), c.rules);
    }
}

TEST(RunRules, TheChartMarksWhatItsOwnLimitsMake)
{
    // A steady series, then a jump: the jump is beyond the limits the moving ranges give.
    const std::vector<double> values = {50.0, 50.2, 49.9, 50.1, 50.0, 49.8, 50.1, 50.0, 53.0};
    const ImrChart c = imrChart(values);
    ASSERT_TRUE(c.available);
    EXPECT_TRUE(c.rules.back() & kRuleBeyond3Sigma);
    EXPECT_EQ(c.broken, 1);
    EXPECT_STREQ(runRuleText(kRuleSixTrend), "3: six in a row rising or falling");
}

TEST(ClassStats, ReadingsGroupByClassInTheOrderFirstSeen)
{
    auto sample = [](const char* label, double nominal, bool diff, double lower, double upper, double value, bool pass) {
        StatSample s;
        s.label = label;
        s.nominal = nominal;
        s.differential = diff;
        s.lower = lower;
        s.upper = upper;
        s.value = value;
        s.pass = pass;
        return s;
    };
    const std::vector<StatSample> samples = {
        sample("SE50", 50, false, 45, 55, 50.1, true),
        sample("DIFF100", 100, true, 90, 110, 99.0, true),
        sample("SE50", 50, false, 45, 55, 50.3, true),
        sample("SE50", 50, true, 45, 55, 50.3, true),    // the same label measured differential
        sample("", 50, false, 45, 55, 51.0, true),       // quick session: by its limits
        sample("", 50, false, 40, 60, 52.0, true),
        sample("", 50, false, 45, 55, 56.0, false),
        sample("SE50", 50, false, 46, 54, 50.2, true),   // a labelled class takes its latest limits
    };
    const std::vector<ClassStats> all = statisticsByClass(samples);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(className(all[0].coupon), "SE50 50 Ohm SE");
    EXPECT_EQ(all[0].summary.count, 3);
    EXPECT_EQ(all[0].coupon.lower, 46.0);
    EXPECT_EQ(className(all[1].coupon), "DIFF100 100 Ohm DIFF");
    EXPECT_EQ(className(all[2].coupon), "SE50 50 Ohm DIFF");
    EXPECT_EQ(className(all[3].coupon), "Quick 45-55 Ohm SE");
    EXPECT_EQ(all[3].summary.count, 2);
    EXPECT_DOUBLE_EQ(*all[3].percentPass, 50.0);
    EXPECT_EQ(className(all[4].coupon), "Quick 40-60 Ohm SE");

    const std::vector<ClassStats> one = statisticsByClass(samples, "DIFF100");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].summary.count, 1);
}

// The words the log and the store keep, as a sample's verdict: the validity, when known, says
// whether a coupon was measured at all.
TEST(ClassStats, AVerdictsWordsMakeTheSamplesBand)
{
    struct Case {
        const char* verdict;
        const char* validity;
        bool valid, pass, conditional;
    };
    const Case cases[] = {
        {"PASS", "", true, true, false},
        {"FAIL", "", true, false, false},
        {"CONDITIONAL PASS", "", true, true, true},
        {"CONDITIONAL FAIL", "", true, false, true},
        {"NO CONTACT", "", false, false, false},
        {"SHORT", "", false, false, false},
        {"PASS", "VALID", true, true, false},
        {"FAIL", "NO CONTACT", false, false, false},   // logged FAIL with the refusal off
        {"FAIL", "SHORT", false, false, false},
        {"CONDITIONAL PASS", "VALID", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verdict) + " / " + c.validity);
        StatSample s;
        setSampleVerdict(s, c.verdict, c.validity);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.pass, c.pass);
        EXPECT_EQ(s.conditional, c.conditional);
    }
}

// Each band counted apart, readings of no coupon left out of every figure; the table and the
// CSV have the band columns only when a class counts one, the JSON always, last in each class.
TEST(StatsOutput, BandsAreCountedApartAndReadingsOfNoCouponLeftOut)
{
    std::vector<StatSample> samples;
    for (const auto& [verdict, value] : std::vector<std::pair<const char*, double>>{
             {"PASS", 50}, {"CONDITIONAL PASS", 54.8}, {"NO CONTACT", 500}, {"CONDITIONAL FAIL", 55.2}, {"FAIL", 58},
             {"SHORT", 0.2}}) {
        StatSample& s = samples.emplace_back();
        s.label = "L1";
        s.nominal = 50;
        s.lower = 45;
        s.upper = 55;
        s.value = value;
        setSampleVerdict(s, verdict);
    }
    StatSample onlyOfNone = samples[2];
    onlyOfNone.label = "L2";   // a class with no coupon measured is not made
    samples.push_back(onlyOfNone);
    const std::vector<ClassStats> classes = statisticsByClass(samples);
    ASSERT_EQ(classes.size(), 1u);
    const ClassStats& c = classes[0];
    EXPECT_EQ(c.summary.count, 4);
    EXPECT_EQ(c.summary.maximum, 58.0);
    EXPECT_EQ(c.passed, 2);
    EXPECT_DOUBLE_EQ(*c.percentPass, 50.0);
    EXPECT_EQ(c.conditionalPassed, 1);
    EXPECT_EQ(c.conditionalFailed, 1);
    EXPECT_EQ(c.leftOut, 2);

    std::ostringstream table, csv;
    writeStatsTable(table, classes);
    writeStatsCsv(csv, classes);
    EXPECT_NE(table.str().find("Rules broken  Cond. PASS  Cond. FAIL  Left out\n"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("           1           1         2\n"), std::string::npos) << table.str();
    EXPECT_NE(csv.str().find("rules_broken,conditional_pass,conditional_fail,left_out\n"), std::string::npos);
    EXPECT_NE(csv.str().find(",1,1,2\n"), std::string::npos) << csv.str();
    const std::string json = statsJson(classes, false);
    EXPECT_NE(json.find(",\"conditional_pass\":1,\"conditional_fail\":1,\"left_out\":2}]}"), std::string::npos) << json;

    // Without a band to count, the table and CSV are as they always were.
    const std::vector<ClassStats> plain = {classStats({"L1", 50, false, 45, 55}, {50, 52}, 2)};
    std::ostringstream plainTable, plainCsv;
    writeStatsTable(plainTable, plain);
    writeStatsCsv(plainCsv, plain);
    EXPECT_EQ(plainTable.str().find("Cond."), std::string::npos);
    EXPECT_EQ(plainCsv.str().find("conditional"), std::string::npos);
}

TEST(StatsOutput, TableAlignsAndCsvAndJsonCarryTwelveDigits)
{
    const std::vector<ClassStats> classes = {classStats({"L1", 50, false, 45, 55}, {50, 52, 49, 51, 53}, 4),
                                             classStats({"A,\"B\"", 100, true, 90, 110}, {100.125}, 1)};
    std::ostringstream table;
    writeStatsTable(table, classes);
    const std::string t = table.str();
    EXPECT_EQ(t.substr(0, t.find('\n')),
              "Class               N     Mean     SD      Min      Max  Range  % PASS    Cp   Cpk     LCL     UCL  Rules broken");
    EXPECT_NE(t.find("L1 50 Ohm SE        5   51.000  1.581   49.000   53.000  4.000    80.0  0.84  0.67  45.016  56.984             0\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("  1  100.125    n/a  100.125  100.125  0.000   100.0   n/a   n/a     n/a     n/a           n/a\n"),
              std::string::npos)
        << t;

    std::ostringstream csv;
    writeStatsCsv(csv, classes);
    EXPECT_NE(csv.str().find("\n\"A,\"\"B\"\" 100 Ohm DIFF\",\"A,\"\"B\"\"\",100,DIFF,90,110,1,1,100.125,,"), std::string::npos)
        << csv.str();

    const std::string json = statsJson(classes, true);
    EXPECT_NE(json.find("\"label\":\"A,\\\"B\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"mean\":51,\"sd\":1.58113883008,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"values\":[50,52,49,51,53],\"moving_ranges\":[null,2,3,2,2],\"rules\":[0,0,0,0,0]"),
              std::string::npos)
        << json;
    EXPECT_EQ(statsJson({}, false), "{\"classes\":[]}");
}

// Figures that overflow, and an infinite value from a store, are absent, never nan, inf or 0:
// "n/a" in the table, empty in CSV, null in JSON (so the JSON stays JSON), and no chart.
TEST(StatsOutput, WhatIsNotAFiniteNumberIsNoneInEveryFormat)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<ClassStats> classes = {classStats({"BIG", 50, false, 45, 55}, {1.7e308, 1.7e308, -1.7e308}, 0),
                                             classStats({"", 50, false, 45, 55}, {inf, 50}, 1)};
    std::ostringstream table, csv;
    writeStatsTable(table, classes);
    writeStatsCsv(csv, classes);
    const std::string json = statsJson(classes, true);
    for (const std::string& text : {table.str(), csv.str(), json}) {
        SCOPED_TRACE(text);
        for (const char* word : {"nan", "inf", "NaN", "Inf"}) EXPECT_EQ(text.find(word), std::string::npos) << word;
    }
    EXPECT_NE(json.find("\"mean\":null,\"sd\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cp\":null,\"cpk\":null,\"chart\":null,\"conditional_pass\":0,\"conditional_fail\":0,"
                        "\"left_out\":0}]}"),
              std::string::npos)
        << json;   // no chart to draw
    EXPECT_NE(table.str().find("n/a"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro
